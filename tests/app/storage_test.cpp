#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/services.hpp"
#include "app/storage/storage.hpp"

namespace brimlet {
namespace {

namespace fs = std::filesystem;

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brimlet-storage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Storage> open() {
    auto opened = Storage::open(dir_);
    EXPECT_TRUE(opened.ok()) << opened.error();
    EXPECT_FALSE(opened->set_aside);
    return std::move(opened->storage);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  fs::path file() const { return dir_ / "storage.json"; }

  fs::path dir_;
};

TEST_F(StorageTest, ChangesSurviveReopening) {
  {
    auto storage = open();
    EXPECT_TRUE(storage->all().empty());
    ASSERT_TRUE(storage->set("brimlet-theme", "dark").ok());
    ASSERT_TRUE(storage->set("profiles", R"([{"name":"ünïcode \"quoted\""}])").ok());
    ASSERT_TRUE(storage->set("gone", "x").ok());
    ASSERT_TRUE(storage->remove("gone").ok());
    ASSERT_TRUE(storage->remove("never there").ok());
  }
  auto storage = open();
  std::map<std::string, std::string, std::less<>> expected{{"brimlet-theme", "dark"},
                                                           {"profiles", R"([{"name":"ünïcode \"quoted\""}])"}};
  EXPECT_EQ(storage->all(), expected);
  EXPECT_EQ(storage->get("brimlet-theme"), "dark");
  EXPECT_EQ(storage->get("gone"), std::nullopt);
  // Only the file itself is left in the directory: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(StorageTest, AnUnreadableFileIsKeptAsideAndNeverOverwritten) {
  const char* damaged[] = {"", "{\"a\": \"x\"", "[\"a\"]", R"({"a": 1})", R"({"a": "x", "a": "y"})", "\xff\xfe"};
  for (const char* text : damaged) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    write(file(), text);

    auto opened = Storage::open(dir_);
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE(opened->set_aside) << text;
    EXPECT_TRUE(opened->storage->all().empty());
    EXPECT_EQ(opened->set_aside->parent_path(), dir_);
    EXPECT_TRUE(opened->set_aside->filename().string().starts_with("storage.json.corrupt-"));

    ASSERT_TRUE(opened->storage->set("k", "v").ok());
    EXPECT_EQ(read(*opened->set_aside), text);
    EXPECT_EQ(open()->get("k"), "v");
  }
}

TEST_F(StorageTest, TemporariesOfWritesCutShortAreRemovedAtStart) {
  // What a process killed between creating its temporary file and renaming it leaves behind.
  write(file(), R"({"k": "v"})");
  write(dir_ / "storage.json.a8Kq2Z", R"({"k": "half)");
  write(dir_ / "storage.json.000000", "");
  // Not temporaries of this file: kept.
  const char* others[] = {"storage.json.corrupt-1765760000123", "storage.json.a8Kq2", "storage.json.a8-q2Z",
                          "other.json.a8Kq2Z", "storage.jsonXa8Kq2Z"};
  for (const char* name : others) write(dir_ / name, "keep");

  EXPECT_EQ(open()->get("k"), "v");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.insert(entry.path().filename().string());
  std::set<std::string> expected(std::begin(others), std::end(others));
  expected.insert("storage.json");
  EXPECT_EQ(left, expected);
}

TEST_F(StorageTest, ConcurrentWritersLoseNothing) {
  auto storage = open();
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&storage, w] {
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(storage->set(std::to_string(w) + "-" + std::to_string(i), "v").ok());
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(open()->all().size(), 100u);
}

TEST_F(StorageTest, AFailedWriteChangesNothing) {
  auto storage = open();
  ASSERT_TRUE(storage->set("k", "old").ok());
  fs::remove_all(dir_);  // nowhere to write any more
  auto result = storage->set("k", "new");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find(dir_.string()), std::string::npos) << result.error();
  EXPECT_EQ(storage->get("k"), "old");
  EXPECT_FALSE(storage->remove("k").ok());
  EXPECT_EQ(storage->get("k"), "old");
}

TEST_F(StorageTest, ServicesReadTheirArguments) {
  auto storage = open();
  CommandTable table;
  register_interface_services(table, *storage);
  auto invoke = [&table](const char* name, nlohmann::json args) {
    Reply out;
    table.invoke(name, std::move(args), [&out](Reply r) { out = std::move(r); });
    return out;
  };
  EXPECT_EQ(invoke("storage_set", {{"key", "a"}, {"value", "1"}}).status, Reply::Status::ok);
  EXPECT_EQ(invoke("storage_set", {{"key", "a"}, {"value", 1}}).status, Reply::Status::bad_invocation);
  EXPECT_EQ(invoke("storage_set", {{"key", "a"}}).status, Reply::Status::bad_invocation);
  EXPECT_EQ(invoke("storage_get_all", nullptr).value, (nlohmann::json{{"a", "1"}}));
  EXPECT_EQ(invoke("storage_remove", {{"key", "a"}}).status, Reply::Status::ok);
  EXPECT_EQ(invoke("storage_get_all", nullptr).value, nlohmann::json::object());
  EXPECT_EQ(invoke("app_version", nullptr).value, app_version());
}

}  // namespace
}  // namespace brimlet
