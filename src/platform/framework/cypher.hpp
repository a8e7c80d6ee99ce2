// The graph-query corrector of the document framework: checks the
// relationship patterns of a Cypher query against the schema's relationship
// triples and mends reversed directions.
//
// Rules:
// - Node labels come from the pattern itself "(a:Label)" or, for a bare
//   "(a)", from the first labelled occurrence of the variable in the query.
//   A node without a known label matches any label.
// - Each pattern "(x)-[:T]->(y)", "(x)<-[:T]-(y)" or "(x)-[:T]-(y)" (types
//   may be alternatives "T1|T2"; "*" ranges are ignored) is checked: it fits
//   when some type T has a triple (source label, T, target label). A pattern
//   without a type is not checked.
// - A directed pattern that does not fit but fits reversed is turned round in
//   the returned query; an undirected one fits either way.
// - When any pattern fits neither way the result is "" (the query is not
//   valid for the schema). Otherwise the (mended) query is returned.
// Immutable after construction; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace platform::framework {

struct Schema {
  Schema(std::string left_node_in, std::string relation_in, std::string right_node_in)
      : left_node(std::move(left_node_in)), relation(std::move(relation_in)), right_node(std::move(right_node_in)) {}
  std::string left_node;
  std::string relation;
  std::string right_node;
};

class CypherQueryCorrector {
 public:
  explicit CypherQueryCorrector(std::vector<Schema> schemas) : schemas_(std::move(schemas)) {}
  std::string operator()(const std::string& query) const;

 private:
  bool fits(const std::string& source, const std::vector<std::string>& types, const std::string& target) const;
  std::vector<Schema> schemas_;
};

}  // namespace platform::framework
