// Test support only: shapes built in memory, each accessor answering or
// failing as the test says, for the faults a real deck seldom shows; the deck
// fixtures' paths; a capture of standard output.
#pragma once

#include <iostream>
#include <memory>
#include <sstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/office/office.hpp"

namespace ppt_testing {

using platform::office::pptx::DeckError;
using platform::office::pptx::Shape;
using platform::office::pptx::ShapePtr;
using platform::office::pptx::ShapeType;

// NORVANE_FIXTURES_DIR must be defined by the build as a string literal. The path is only put
// together, not checked, so fixture("gaps.pptx") gives that directory followed by
// "/pptx/gaps.pptx".
inline std::string fixture(const std::string& name) {
  return std::string(NORVANE_FIXTURES_DIR) + "/pptx/" + name;
}

// Standard output captured for the life of the object.
struct StdoutCapture {
  StdoutCapture() : old(std::cout.rdbuf(buffer.rdbuf())) {}
  // The body runs before the members are destroyed, so std::cout has its old buffer back before
  // this one goes away. Nested captures must end in reverse order.
  ~StdoutCapture() { std::cout.rdbuf(old); }
  std::string text() const { return buffer.str(); }
  // Must stay declared before old: members are initialised in declaration order, and old's
  // initialiser already passes this stream's buffer to std::cout.
  std::stringstream buffer;
  std::streambuf* old;
};

// Tests set the fields directly and each accessor reads them at call time, so a shape can be
// changed between calls. Where an error field exists it is tested first and wins over any value
// set beside it.
struct FakeShape : Shape {
  std::optional<ShapeType> type;
  std::optional<std::string> type_error;  // shape_type() throws this
  std::optional<std::int64_t> l, t, w, h;
  std::optional<std::string> position_error;  // top()/left() throw this
  std::optional<std::string> own;
  std::optional<std::string> text_error;
  std::optional<std::string> alt;
  std::optional<std::string> blob;
  std::optional<std::string> blob_error;
  std::optional<std::vector<std::vector<std::string>>> rows;
  std::optional<std::vector<ShapePtr>> members;
  // Tells a chart without a title (true, title unset, so chart_title() gives nullopt) from a shape
  // that is no chart (false, so it throws).
  bool chart = false;
  std::optional<std::string> title;
  std::optional<std::string> chart_error;

  std::optional<ShapeType> shape_type() const override {
    if (type_error) throw std::runtime_error(*type_error);
    return type;
  }
  std::optional<std::int64_t> left() const override {
    // One field fails both left() and top(); width() and height() still answer.
    if (position_error) throw std::runtime_error(*position_error);
    return l;
  }
  std::optional<std::int64_t> top() const override {
    if (position_error) throw std::runtime_error(*position_error);
    return t;
  }
  std::optional<std::int64_t> width() const override { return w; }
  std::optional<std::int64_t> height() const override { return h; }
  std::optional<std::string> text() const override {
    if (text_error) throw std::runtime_error(*text_error);
    return own;
  }
  std::optional<std::string> alt_text() const override { return alt; }
  std::string image_blob() const override {
    if (blob_error) throw DeckError(*blob_error);
    // Unset and empty differ: a blob set to "" is returned as an empty image, while an unset one
    // throws DeckError.
    if (!blob) throw DeckError("not a picture");
    return *blob;
  }
  std::vector<std::vector<std::string>> table_rows() const override {
    if (!rows) throw DeckError("not a table");
    return *rows;
  }
  std::vector<ShapePtr> shapes() const override {
    if (!members) throw DeckError("not a group");
    return *members;
  }
  std::optional<std::string> chart_title() const override {
    if (chart_error) throw DeckError(*chart_error);
    if (!chart) throw DeckError("not a chart");
    return title;
  }
};

// A position left out stays nullopt rather than 0, so text_box("a", 5) has top 5 and no left.
inline std::shared_ptr<FakeShape> text_box(const std::string& text, std::optional<std::int64_t> top = std::nullopt,
                                           std::optional<std::int64_t> left = std::nullopt) {
  auto s = std::make_shared<FakeShape>();
  s->type = ShapeType::TEXT_BOX;
  s->own = text;
  s->t = top;
  s->l = left;
  return s;
}

inline std::shared_ptr<FakeShape> picture(const std::string& bytes, std::optional<std::int64_t> top = std::nullopt) {
  auto s = std::make_shared<FakeShape>();
  s->type = ShapeType::PICTURE;
  s->blob = bytes;
  s->t = top;
  // Left is fixed at 0, so a picture has a left even when its top is unset.
  s->l = 0;
  return s;
}

inline std::shared_ptr<FakeShape> table(std::vector<std::vector<std::string>> rows) {
  auto s = std::make_shared<FakeShape>();
  s->type = ShapeType::TABLE;
  s->rows = std::move(rows);
  return s;
}

// An empty list still sets members, so shapes() on such a group returns no shapes instead of
// throwing.
inline std::shared_ptr<FakeShape> group(std::vector<ShapePtr> members) {
  auto s = std::make_shared<FakeShape>();
  s->type = ShapeType::GROUP;
  s->members = std::move(members);
  return s;
}

}  // namespace ppt_testing
