// Writes the two benchmark documents: a 100-page manual (Latin text, ruled
// tables, pictures, links) and a 100-page Chinese book.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pdf/pdf.hpp"

using namespace platform::pdf;

namespace {

// Both places that pick a word take the index % 14, the number of words here, so adding or
// removing one means changing them too.
const char* kWords[] = {"system", "manual", "operator", "value", "setting", "device", "check",
                        "report", "service", "power", "signal", "control", "display", "range"};

void manual(const std::string& path) {
  Document d = Document::create();
  Pixmap pic{64, 48, 3, std::vector<unsigned char>(64 * 48 * 3, 180)};
  for (int p = 0; p < 100; ++p) {
    int page = d.add_page(595, 842);
    d.draw_text(page, {72, 60}, "Operating manual", StandardFont::kHelvetica, 9);
    d.draw_text(page, {72, 90}, std::to_string(p + 1) + " Chapter heading " + std::to_string(p + 1),
                StandardFont::kHelveticaBold, 14);
    double y = 115;
    // Each pass moves down one slot of 13 points, also after a continue, so the last line of a
    // plain page sits at 115 + 44 * 13 = 687.
    for (int l = 0; l < 45; ++l, y += 13) {
      if (p % 5 == 0 && l == 10) {
        // A 4 x 5 ruled table.
        for (int r = 0; r <= 5; ++r) d.draw_line(page, {72, y + r * 16}, {472, y + r * 16}, 0.6);
        for (int c = 0; c <= 4; ++c) d.draw_line(page, {72.0 + c * 100, y}, {72.0 + c * 100, y + 80}, 0.6);
        for (int r = 0; r < 5; ++r)
          for (int c = 0; c < 4; ++c)
            d.draw_text(page, {78.0 + c * 100, y + r * 16 + 12}, kWords[(r * 4 + c + p) % 14], StandardFont::kTimes, 9);
        // The table starts in slot 10 at y = 245 and is 80 high. With the loop's own step, text
        // resumes in slot 18 at y = 348, where a plain page has 349, so the page keeps its length
        // and no text runs through the table.
        y += 90;
        l += 7;
        continue;
      }
      if (p % 10 == 3 && l == 20) {
        d.draw_image(page, {72, y, 200, y + 96}, pic);
        y += 100;
        // The picture covers 375 to 471 and text resumes in slot 29 at 488. No page has both a
        // table and a picture, since p % 10 == 3 rules out p % 5 == 0.
        l += 8;
        continue;
      }
      std::string line;
      for (int w = 0; w < 12; ++w) line += std::string(kWords[(p * 7 + l * 3 + w) % 14]) + " ";
      d.draw_text(page, {72, y}, line, StandardFont::kTimes, 10);
    }
    d.draw_text(page, {290, 810}, std::to_string(p + 1), StandardFont::kTimes, 9);
    if (p % 4 == 0) d.add_link(page, {72, 100, 200, 115}, "https://example.com/manual/" + std::to_string(p));
  }
  d.save(path);
}

void book(const std::string& path) {
  const std::vector<std::string> phrases = {"天地玄黄宇宙洪荒", "日月盈昃辰宿列张", "寒来暑往秋收冬藏",
                                            "闰余成岁律吕调阳", "云腾致雨露结为霜", "金生丽水玉出昆冈"};
  Document d = Document::create();
  for (int p = 0; p < 100; ++p) {
    int page = d.add_page(595, 842);
    d.draw_text(page, {72, 80}, "第" + std::to_string(p + 1) + "章", StandardFont::kChinese, 16);
    double y = 110;
    for (int l = 0; l < 45; ++l, y += 15) {
      std::string line;
      // Four phrases of eight characters make a line of 32, each line starting one phrase further
      // on and wrapping round: p = 4, l = 0 takes phrases 4, 5, 0, 1.
      for (int k = 0; k < 4; ++k) line += phrases[(p + l + k) % phrases.size()];
      d.draw_text(page, {72, y}, line, StandardFont::kChinese, 10.5);
    }
  }
  d.save(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MANUAL.pdf BOOK.pdf\n", argv[0]);
    return 2;
  }
  manual(argv[1]);
  book(argv[2]);
  return 0;
}
