// Deck reading: a presentation package (.pptx and the other presentation
// packages) opened into slides and shapes, the object model the PowerPoint
// loaders walk.
//
// Presentation::open reads the whole slide structure at once (slides in the
// order of the presentation's slide list, each slide's top-level shapes in
// stored order, groups with their members), so a deck is immutable after
// opening and any number of threads may read it at the same time. Picture
// bytes are read from the package only when asked for (the package serialises
// its reads).
//
// What a shape can fail on is what a reader of a damaged deck meets: a picture
// whose relationship or media part is broken, a chart whose part is missing.
// Those accessors throw DeckError naming the file, slide, shape and reason;
// everything else was settled when the deck was opened.
//
// Shape is an interface so that the loaders' tests can stand in shapes that
// fail where a real deck rarely does. Shapes are shared (shared_ptr) between the
// slide, its groups and their readers, and keep the package alive.
//
// Decks in the Strict form read as transitional ones (package.hpp). A slide
// part past the XML part limit is a broken slide whose error says the
// document is too large and names the part.
//
// Errors: DeckError (not a deck, missing presentation or slide part, broken
// shape data); the package layer's PackageError/XmlError (DocumentTooLargeError
// for a presentation part past the XML part limit) pass through open().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/office/package.hpp"

namespace platform::office::pptx {

class DeckError : public OfficeError {
 public:
  using OfficeError::OfficeError;
};

// The kinds of shape a deck holds; the values follow the office object model's
// numbering so a value's text form reads the same everywhere.
enum class ShapeType : int {
  MIXED = -2,
  AUTO_SHAPE = 1,
  CHART = 3,
  COMMENT = 4,
  FREEFORM = 5,
  GROUP = 6,
  EMBEDDED_OLE_OBJECT = 7,
  LINE = 9,
  LINKED_PICTURE = 11,
  PICTURE = 13,
  PLACEHOLDER = 14,
  MEDIA = 16,
  TEXT_BOX = 17,
  TABLE = 19,
  DIAGRAM = 21,
  INK = 22,  // a content part (ink); no loader reads it
};

// "PICTURE", "INK", ...
std::string type_name(ShapeType type);
// The value's text form: the name and the number, "INK (22)".
std::string to_string(ShapeType type);

class Shape {
 public:
  virtual ~Shape() = default;

  // None when the markup is not a kind this layer recognises.
  virtual std::optional<ShapeType> shape_type() const = 0;
  // Offsets and extent in English Metric Units; none when the shape has no
  // position of its own or inherited (placeholders inherit from their layout,
  // and the layout's from the master). Group members are in the group's
  // child coordinates.
  virtual std::optional<std::int64_t> left() const = 0;
  virtual std::optional<std::int64_t> top() const = 0;
  virtual std::optional<std::int64_t> width() const = 0;
  virtual std::optional<std::int64_t> height() const = 0;
  // The text of the shape's text frame, paragraphs joined by "\n" (a line
  // break inside a paragraph reads as "\n" too). None when the shape has no
  // text frame (pictures, tables, charts, groups, lines).
  virtual std::optional<std::string> text() const = 0;
  // The alternative text (description) when the markup carries one.
  virtual std::optional<std::string> alt_text() const = 0;
  // The picture's stored bytes. Throws DeckError when the shape is not a
  // picture, is only linked, or its relationship or media part is broken.
  virtual std::string image_blob() const = 0;
  // Cell texts by row, cells in row order. Throws DeckError for a non-table.
  virtual std::vector<std::vector<std::string>> table_rows() const = 0;
  // A group's members in stored order. Throws DeckError for a non-group.
  virtual std::vector<std::shared_ptr<const Shape>> shapes() const = 0;
  // A chart's title text: none when the chart has no title, "" for a title
  // without text of its own. Throws DeckError for a non-chart or an unreadable
  // chart part.
  virtual std::optional<std::string> chart_title() const = 0;
};

using ShapePtr = std::shared_ptr<const Shape>;

// Shapes in reading order: by top, then left, a missing value after every
// present one, ties kept in stored order. Throws what a position read throws.
std::vector<ShapePtr> reading_order(const std::vector<ShapePtr>& shapes);

// One slide. A slide whose part is missing or unreadable holds the reason and
// throws it from shapes(), so one bad slide is reported by whoever walks it.
class Slide {
 public:
  explicit Slide(std::vector<ShapePtr> shapes) : shapes_(std::move(shapes)) {}
  static Slide broken(std::string reason);
  // Top-level shapes in stored order. Throws DeckError for a broken slide.
  const std::vector<ShapePtr>& shapes() const;

 private:
  std::vector<ShapePtr> shapes_;
  std::optional<std::string> error_;
};

// Groups nested deeper than this keep their position in the deck but their
// members are not read (a warning names the slide).
inline constexpr int kMaxGroupDepth = 64;

class Presentation {
 public:
  // Opens and reads the deck at `path`. Throws PackageError when the file is
  // missing or not a zip, DeckError when it holds no presentation.
  static Presentation open(const std::string& path, Limits limits = {});
  // A deck built from slides in memory (tests).
  explicit Presentation(std::vector<Slide> slides) : slides_(std::move(slides)) {}

  const std::vector<Slide>& slides() const { return slides_; }

 private:
  std::vector<Slide> slides_;
};

}  // namespace platform::office::pptx
