# The framework's loader for other presentation packages (the PowerPoint
# loaders' fallback).
norvane_library(framework_unstructured_ppt
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unstructured_ppt.cpp
  DEPS framework office_pptx os text)
