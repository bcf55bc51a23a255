#ifndef ORVATRACE_TESTS_TEST_FOLDER_H_
#define ORVATRACE_TESTS_TEST_FOLDER_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace orvatrace {

// A fixture with an empty folder of its own for each test, named after the
// test so that tests run at once do not meet, and removed after it.
class TestFolder : public testing::Test {
 protected:
  explicit TestFolder(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              (prefix_ + std::to_string(std::hash<std::string>()(
                             testing::UnitTest::GetInstance()->current_test_info()->name())));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;

 private:
  std::string prefix_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_TESTS_TEST_FOLDER_H_
