// The token-budget splitter's registration with the host's module loader.
#include "host/module_loader.hpp"

namespace community::document_loaders::pipeline_loader::TokenBudgetTextSplitter {

namespace {

const host::module_loader::Registration kRegistration([] {
  host::module_loader::register_class("community.document_loaders.pipeline_loader.TokenBudgetTextSplitter",
                                      "TokenBudgetTextSplitter");
});

}  // namespace

}  // namespace community::document_loaders::pipeline_loader::TokenBudgetTextSplitter
