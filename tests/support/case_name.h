#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// A TEST_P row's name from its case's own name, so that one row can be run
// alone: --gtest_filter='*/blanks_around_go'.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& param_info) {
  std::string name = param_info.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}
