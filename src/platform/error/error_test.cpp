/*
 * Checks that a derived error can be caught as its bases and that type_name() reports the thrown
 * type.
 */
#include <gtest/gtest.h>

#include "platform/error/error.hpp"

namespace {

namespace error = platform::error;

struct LayerError : error::Error {
  using Error::Error;
};

TEST(Error, NamesTheDynamicTypeAndCatchesAsBaseAndRuntimeError) {
  try {
    throw LayerError("bad page");
  } catch (const error::Error& e) {
    // `e` refers to the base, but typeid on a polymorphic object finds LayerError.
    EXPECT_EQ(error::type_name(e), "(anonymous namespace)::LayerError");
    EXPECT_STREQ(e.what(), "bad page");
  }
  EXPECT_THROW(throw LayerError("x"), std::runtime_error);
  EXPECT_EQ(error::type_name(std::out_of_range("x")), "std::out_of_range");
}

}  // namespace
