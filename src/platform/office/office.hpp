// The office layer's face: Office Open XML packages read safely (package.hpp:
// the zip container, part names, relationships, XML parts, with its limits),
// and the object models built on them, Word documents (docx.hpp),
// PowerPoint decks (pptx.hpp) and spreadsheets (xlsx.hpp). Everything lives
// in namespace platform::office; see each header for ownership, threads and
// errors.
#pragma once

#include "platform/office/docx.hpp"
#include "platform/office/package.hpp"
#include "platform/office/pptx.hpp"
#include "platform/office/xlsx.hpp"
