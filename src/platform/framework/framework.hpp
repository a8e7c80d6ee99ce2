// The framework layer's face: the document records loaders return and their
// loader base (document.hpp, records.hpp), the chat model's messages,
// callbacks, runnables and OpenAI-compatible client (messages.hpp,
// callbacks.hpp, runnable.hpp, chat_openai.hpp), the retriever base
// (retriever.hpp), graph query text (cypher.hpp), the recursive text splitter
// (text_splitter.hpp), the CSV loader (csv_loader.hpp), the plain PDF loader
// (pypdf_loader.hpp) and the fallback PowerPoint loader (unstructured_ppt.hpp).
// Everything lives in namespace platform::framework; see each header for its
// contract.
#pragma once

#include "platform/framework/callbacks.hpp"
#include "platform/framework/chat_openai.hpp"
#include "platform/framework/csv_loader.hpp"
#include "platform/framework/cypher.hpp"
#include "platform/framework/document.hpp"
#include "platform/framework/messages.hpp"
#include "platform/framework/pypdf_loader.hpp"
#include "platform/framework/records.hpp"
#include "platform/framework/retriever.hpp"
#include "platform/framework/runnable.hpp"
#include "platform/framework/text_splitter.hpp"
#include "platform/framework/unstructured_ppt.hpp"
