// Registration of the retriever modules with the host's module loader.
#include "host/module_loader.hpp"

namespace community::retrievers {
namespace {

namespace ml = host::module_loader;

// Classes and functions are registered as plain strings that the compiler cannot check against the
// code, so a rename in a retriever has to be repeated here by hand.
const ml::Registration registration([] {
  const char* fusion = "community.retrievers.fusion_retriever";
  ml::register_class(fusion, "MultiSrcService");
  ml::register_class(fusion, "GraphDoc");
  for (const char* f : {"fusion_retriever", "get_relevant_documents", "post_process", "get_rrf_dict"})
    ml::register_function(fusion, f);

  const char* gateway = "community.retrievers.gateway_retriever";
  ml::register_class(gateway, "AgentGatewayApi");
  // Three of these names are also registered for the fusion module; the module name passed first
  // tells the entries apart.
  for (const char* f : {"remote_agent_retriever", "get_relevant_documents", "post_process", "get_rrf_dict"})
    ml::register_function(gateway, f);

  const char* web = "community.retrievers.websearch_retriever";
  for (const char* c : {"SearchToolRetriever", "TavilySearchAPIWrapper", "BingSearchAPIWrapper", "AliSearchAPIWrapper",
                        "Webpage"})
    ml::register_class(web, c);
  ml::register_function(web, "get_rrf_dict");
});

}  // namespace
}  // namespace community::retrievers
