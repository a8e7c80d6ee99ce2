// Test support only: writes a small .xlsx with chosen sheet XML, shared
// strings and styles, so tests can build exactly the workbook (or the broken
// package) they need.
#pragma once

#include <string>
#include <vector>

#include "platform/office/zip_testing.hpp"

namespace platform::office::testing {

// The strings go into the XML as they stand, with no escaping. A name holding an ampersand or a
// quote must come already escaped, or the part is malformed, which a test may want.
struct TestSheet {
  TestSheet(std::string n, std::string data, std::string after = "", std::string st = "")
      : name(std::move(n)), sheet_data(std::move(data)), after_data(std::move(after)), state(std::move(st)) {}
  std::string name;
  std::string sheet_data;  // the children of <sheetData>
  std::string after_data;  // e.g. "<mergeCells>...</mergeCells>"
  std::string state;       // "hidden" or ""
};

// The order of sheets fixes their numbers: sheets[0] becomes sheet 1. An empty book still yields a
// package with empty lists in it.
struct TestBook {
  std::vector<TestSheet> sheets;
  // A cell of type "s" refers to these by position, so value 0 means shared[0].
  std::vector<std::string> shared;  // <si> inner XML each
  // These follow a built-in default format, so the first one here is style index 1, not 0.
  std::string cell_xfs;             // <xf .../> elements
  std::string num_fmts;             // <numFmt .../> elements
  bool date1904 = false;
};

// Builds the parts in memory without writing them, so a test can drop, change or add an entry
// before handing the list to write_zip.
inline std::vector<ZipEntry> xlsx_entries(const TestBook& book) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::vector<ZipEntry> e;
  std::string types =
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
  e.push_back({"[Content_Types].xml", types});
  e.push_back({"_rels/.rels",
               "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
               "relationships\"><Relationship Id=\"rId1\" Type=\"" + rel +
                   "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
  std::string wb = "<?xml version=\"1.0\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\">";
  // The schema wants workbookPr ahead of sheets, so this has to be appended first.
  if (book.date1904) wb += "<workbookPr date1904=\"1\"/>";
  wb += "<sheets>";
  std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships\">";
  // One id ties three places together. For i = 0 it is "1": the workbook names rId1, the
  // relationship rId1 points at sheet1.xml, and the part is stored under that name. Change them
  // together.
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    const TestSheet& s = book.sheets[i];
    const std::string id = std::to_string(i + 1);
    wb += "<sheet name=\"" + s.name + "\" sheetId=\"" + id + "\" r:id=\"rId" + id + "\"" +
          (s.state.empty() ? "" : " state=\"" + s.state + "\"") + "/>";
    // Targets are relative to the folder of workbook.xml, hence no "xl/" here although the entry
    // name has it.
    rels += "<Relationship Id=\"rId" + id + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet" + id +
            ".xml\"/>";
    e.push_back({"xl/worksheets/sheet" + id + ".xml",
                 "<?xml version=\"1.0\"?><worksheet xmlns=\"" + main + "\"><sheetData>" + s.sheet_data +
                     "</sheetData>" + s.after_data + "</worksheet>"});
  }
  wb += "</sheets></workbook>";
  // The letter endings keep these two ids apart from the numbered sheet ids, however many sheets
  // there are.
  rels += "<Relationship Id=\"rIdS\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  rels += "<Relationship Id=\"rIdT\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/></Relationships>";
  e.push_back({"xl/workbook.xml", wb});
  e.push_back({"xl/_rels/workbook.xml.rels", rels});
  std::string sst = "<?xml version=\"1.0\"?><sst xmlns=\"" + main + "\">";
  for (const std::string& si : book.shared) sst += "<si>" + si + "</si>";
  e.push_back({"xl/sharedStrings.xml", sst + "</sst>"});
  e.push_back({"xl/styles.xml", "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + main + "\"><numFmts>" +
                                    book.num_fmts + "</numFmts><cellXfs><xf numFmtId=\"0\"/>" + book.cell_xfs +
                                    "</cellXfs></styleSheet>"});
  return e;
}

inline void write_xlsx(const std::string& path, const TestBook& book) { write_zip(path, xlsx_entries(book)); }

}  // namespace platform::office::testing
