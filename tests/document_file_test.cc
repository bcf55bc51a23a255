#include "frontend/document_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#endif

#include "platform/file_primitives.h"
#include "platform/files.h"
#include "test_folder.h"

namespace orvatrace {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class DocumentFileTest : public TestFolder {
 protected:
  DocumentFileTest() : TestFolder("orvatrace-document-") {}

  // The names in the folder: a temporary file left behind shows here.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }
};

TEST_F(DocumentFileTest, ANewDocumentAppearsOnlyOnceCommitted) {
  const fs::path path = folder_ / "new.kml";
  {
    DocumentFile document;
    ASSERT_TRUE(document.open(path)) << document.error().message();
    document.stream() << "<kml/>";
    document.stream().flush();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(document.commit());
    EXPECT_FALSE(document.writtenDirectly());
  }
  EXPECT_EQ(names(), std::set<std::string>{"new.kml"});
  EXPECT_EQ(contents(path), "<kml/>");
}

TEST_F(DocumentFileTest, TheOldDocumentStaysUntilTheNewOneIsComplete) {
  const fs::path path = folder_ / "keep.kml";
  put(path, "old document");
  {
    DocumentFile document;
    ASSERT_TRUE(document.open(path));
    document.stream() << std::string(200000, 'x');  // more than the buffer holds
    EXPECT_EQ(contents(path), "old document");
  }  // gone without commit(): a failed or interrupted run
  EXPECT_EQ(contents(path), "old document");
  EXPECT_EQ(names(), std::set<std::string>{"keep.kml"});

  DocumentFile document;
  ASSERT_TRUE(document.open(path));
  document.stream() << "new document";
  ASSERT_TRUE(document.commit());
  EXPECT_EQ(contents(path), "new document");
  EXPECT_EQ(names(), std::set<std::string>{"keep.kml"});
}

TEST_F(DocumentFileTest, AMovedDocumentKeepsItsStream) {
  const fs::path path = folder_ / "moved.kml";
  DocumentFile first;
  ASSERT_TRUE(first.open(path));
  std::ostream& stream = first.stream();
  DocumentFile second(std::move(first));
  stream << "written before the move";
  EXPECT_EQ(&second.stream(), &stream);
  ASSERT_TRUE(second.commit());
  EXPECT_EQ(contents(path), "written before the move");
}

TEST_F(DocumentFileTest, FailuresToCreateKeepTheReason) {
  put(folder_ / "file", "");
  const struct {
    fs::path path;
    std::errc reason;
  } cases[] = {
      {folder_ / "no" / "such" / "folder.kml", std::errc::no_such_file_or_directory},
      {folder_, std::errc::is_a_directory},
      {fs::path(), std::errc::no_such_file_or_directory},
#ifndef _WIN32
      {folder_ / "file" / "below.kml", std::errc::not_a_directory},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    DocumentFile document;
    EXPECT_FALSE(document.open(c.path));
    EXPECT_EQ(document.error(), std::make_error_condition(c.reason));
    EXPECT_EQ(document.failedStep(), DocumentFile::Step::Create);
    EXPECT_FALSE(document.commit());
  }
  EXPECT_EQ(names(), std::set<std::string>{"file"});
}

// What keeps a run's temporary file from another run's clean-up, which may
// not see its process: the lock lasts past the close of the descriptor it
// was written through, as long as the copy that holds it.
TEST_F(DocumentFileTest, ALockedTemporaryStaysUntilItsLockIsGone) {
  platform::Folder folder;
  ASSERT_FALSE(folder.open(folder_));
  platform::FileDescriptor file, lock;
  ASSERT_FALSE(platform::createExclusive(folder, "held.tmp", platform::Readers::Usual, file));
  ASSERT_FALSE(platform::lockFile(file, lock));
  EXPECT_TRUE(platform::namesFile(folder, "held.tmp", file));
  platform::removeUnlessHeld(folder, "held.tmp");
  EXPECT_EQ(names(), std::set<std::string>{"held.tmp"});
  file.close();
  platform::removeUnlessHeld(folder, "held.tmp");
  EXPECT_EQ(names(), std::set<std::string>{"held.tmp"});
  lock.close();
  platform::removeUnlessHeld(folder, "held.tmp");
  EXPECT_EQ(names(), std::set<std::string>());
}

#ifndef _WIN32
// Between making a temporary file and locking it, another run's clean-up may
// hold it or have removed it: either way the name is no longer the run's.
TEST_F(DocumentFileTest, ATemporaryTakenBeforeItIsLockedIsNotTheRunsOwn) {
  platform::Folder folder;
  ASSERT_FALSE(folder.open(folder_));
  const fs::path path = folder_ / "taken.tmp";
  platform::FileDescriptor file, lock;
  ASSERT_FALSE(platform::createExclusive(folder, "taken.tmp", platform::Readers::Usual, file));
  platform::FileDescriptor cleanUp(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(flock(cleanUp.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(platform::lockFile(file, lock), std::errc::operation_would_block);
  EXPECT_FALSE(lock.isOpen());
  cleanUp.close();

  ASSERT_FALSE(platform::lockFile(file, lock));
  fs::remove(path);
  EXPECT_FALSE(platform::namesFile(folder, "taken.tmp", file));
  put(path, "another file of the name");
  EXPECT_FALSE(platform::namesFile(folder, "taken.tmp", file));
}

TEST_F(DocumentFileTest, KeepsThePermissionBitsOfTheOldDocument) {
  const fs::path path = folder_ / "private.kml";
  put(path, "old");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  DocumentFile document;
  ASSERT_TRUE(document.open(path));
  document.stream() << "new";
  ASSERT_TRUE(document.commit());
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DocumentFileTest, ASymbolicLinkStaysAndItsFileIsReplaced) {
  fs::create_directory(folder_ / "real");
  put(folder_ / "real" / "trip.kml", "old");
  fs::create_symlink("real/trip.kml", folder_ / "link.kml");
  DocumentFile document;
  ASSERT_TRUE(document.open(folder_ / "link.kml"));
  document.stream() << "new";
  ASSERT_TRUE(document.commit());
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.kml"));
  EXPECT_EQ(contents(folder_ / "real" / "trip.kml"), "new");
  EXPECT_EQ(names(), (std::set<std::string>{"link.kml", "real"}));
}

TEST_F(DocumentFileTest, ADeviceIsWrittenDirectly) {
  DocumentFile document;
  ASSERT_TRUE(document.open("/dev/null"));
  EXPECT_TRUE(document.writtenDirectly());
  document.stream() << "nothing";
  EXPECT_TRUE(document.commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(DocumentFileTest, AFailedWriteIsTheFirstError) {
  DocumentFile document;
  ASSERT_TRUE(document.open("/dev/full"));
  document.stream() << std::string(100000, 'x');
  EXPECT_TRUE(document.stream().bad());
  EXPECT_FALSE(document.commit());
  EXPECT_EQ(document.error(), std::errc::no_space_on_device);
  EXPECT_EQ(document.failedStep(), DocumentFile::Step::Write);
}
#endif

}  // namespace
}  // namespace orvatrace
