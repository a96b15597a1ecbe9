/*
 * Checks the file search and file reading functions against a real folder tree on disk. The
 * fixture builds the tree under the temporary folder before each test and removes it afterwards,
 * so tests may add files and folders of their own. Results are sorted before whole lists are
 * compared, because the order of a folder's entries is left to the file system. The last test
 * needs no tree and uses a named pipe instead.
 */
#include "win/file_search.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "win/win_text.h"

namespace qv {
namespace {

// Takes a copy, so a temporary result and a braced list of expected paths can both be passed.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A failed ASSERT in a helper leaves only the helper: the failure is recorded, but the calling
// test goes on.
void make_folder(const std::string& path) { ASSERT_TRUE(CreateDirectoryW(to_wide_nul(path).data(), nullptr)) << path; }

void make_file(const std::string& path, const std::string& bytes = "x") {
  // CREATE_NEW refuses a file that already exists, so a leftover or a name used twice shows up as
  // a failure instead of being overwritten.
  HANDLE file = CreateFileW(to_wide_nul(path).data(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Removes what it can and reports nothing. A missing folder is fine: the search finds nothing and
// the last call fails without effect, which lets SetUp call this on a fresh path.
void remove_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // Following these two entries would lead back into the same folder or up into its parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      // A folder that is a link is not entered: RemoveDirectoryW takes away the link alone, while
      // a walk through it would delete the files of its target.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        remove_tree(path);
      else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(path.c_str());
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(find, &entry));
    // The search handle has to be closed first, because an open one keeps the folder from being
    // removed.
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

// root/
//   Config.YAML  .yaml  archive.tar.json  noext  readme.txt  配置.yaml
//   x.json/      inner.json  deeper/deep.yaml
//   sub/         a.yml  b.JSON  sub2/c.yaml
//   empty/
class FileSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(n, 0u);
    // GetTempPathW ends its result with a backslash, so none is added. The process id keeps runs
    // at the same time apart.
    root_ = wide_to_string(temp, n) + "quorvel-file-search-" + std::to_string(GetCurrentProcessId());
    // A run that broke off may have left a tree under the same process id, and make_folder fails
    // on an existing folder.
    remove_tree(long_path());
    make_folder(root_);
    for (const char* f : {"Config.YAML", ".yaml", "archive.tar.json", "noext", "readme.txt",
                          "\xE9\x85\x8D\xE7\xBD\xAE.yaml"})
      make_file(at(f));
    make_folder(at("x.json"));
    make_file(at("x.json\\inner.json"));
    make_folder(at("x.json\\deeper"));
    make_file(at("x.json\\deeper\\deep.yaml"));
    make_folder(at("sub"));
    make_file(at("sub\\a.yml"));
    make_file(at("sub\\b.JSON"));
    make_folder(at("sub\\sub2"));
    make_file(at("sub\\sub2\\c.yaml"));
    make_folder(at("empty"));
  }
  // Runs after a failed test as well, so the next test can create the same root again.
  void TearDown() override { remove_tree(long_path()); }

  // The "\\?\" form reaches names with a trailing dot too.
  std::wstring long_path() const { return L"\\\\?\\" + std::wstring(to_wide_nul(root_).data()); }

  std::string at(const std::string& relative) const { return root_ + "\\" + relative; }

  std::string root_;
};

// Written without the dot and in lower case; the tests below expect Config.YAML and b.JSON to
// match them all the same.
const std::vector<std::string> kConfigExtensions = {"yaml", "yml", "json"};

TEST_F(FileSearchTest, DepthZeroFindsNothingAndDepthOneStaysInTheFolder) {
  EXPECT_TRUE(find_files_by_extension(root_, 0, kConfigExtensions).empty());
  // The file .yaml is missing from the expected list on purpose: a name whose only dot comes first
  // has no extension. The folder x.json is left out because only files are results.
  EXPECT_EQ(sorted(find_files_by_extension(root_, 1, kConfigExtensions)),
            sorted({at("Config.YAML"), at("archive.tar.json"), at("\xE9\x85\x8D\xE7\xBD\xAE.yaml")}));
}

TEST_F(FileSearchTest, EachLevelOfDepthEntersOneMoreLevelOfFolders) {
  EXPECT_EQ(sorted(find_files_by_extension(root_, 2, kConfigExtensions)),
            sorted({at("Config.YAML"), at("archive.tar.json"), at("\xE9\x85\x8D\xE7\xBD\xAE.yaml"),
                    at("x.json\\inner.json"), at("sub\\a.yml"), at("sub\\b.JSON")}));
  // An upper-case extension finds lower-case names too. Depth 3 covers the root, its subfolders
  // and their subfolders, which is just enough for sub\sub2\c.yaml.
  EXPECT_EQ(sorted(find_files_by_extension(root_, 3, {"YAML"})),
            sorted({at("Config.YAML"), at("\xE9\x85\x8D\xE7\xBD\xAE.yaml"), at("x.json\\deeper\\deep.yaml"),
                    at("sub\\sub2\\c.yaml")}));
  EXPECT_EQ(sorted(find_files_by_extension(root_, 9, {"txt"})), sorted({at("readme.txt")}));
  // An empty list means no extension at all, not every file.
  EXPECT_TRUE(find_files_by_extension(root_, 9, {}).empty());
  // "noext" is a whole name and not an extension, and "" does not match names without a dot.
  EXPECT_TRUE(find_files_by_extension(root_, 9, {"noext", ""}).empty());
}

TEST_F(FileSearchTest, AFolderIsWalkedWhereItsEntryStands) {
  // Starts with an entry of its own to show that the walk leaves the caller's earlier results
  // alone.
  std::vector<std::string> out = {"kept"};
  walk_files_by_extension(root_, 2, {"yml", "json"}, out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "kept");  // the walk appends
  const auto a = std::find(out.begin(), out.end(), at("sub\\a.yml"));
  const auto b = std::find(out.begin(), out.end(), at("sub\\b.JSON"));
  ASSERT_NE(a, out.end());
  ASSERT_NE(b, out.end());
  // Either order is fine, but no match from another folder may stand between the two.
  EXPECT_EQ(std::abs(a - b), 1);  // the subfolder's matches come together
}

TEST_F(FileSearchTest, TheExtensionIsTheTextAfterTheLastDotOfTheName) {
  make_folder(at("names"));
  // "\\?\" keeps a name's trailing dot, which ordinary paths drop.
  for (const char* name : {"config.yaml.", "a.", "..yaml", "x..json", "v1.2"})
    make_file("\\\\?\\" + at("names\\") + name);
  struct Case {
    std::vector<std::string> extensions;
    std::vector<std::string> found;
  };
  // "..yaml" has its last dot at position 1, so it counts as yaml, unlike ".yaml". "v1.2" gives
  // "2", and "config.yaml." gives "" and not yaml.
  const Case cases[] = {
      {{"yaml"}, {at("names\\..yaml")}},
      {{"json"}, {at("names\\x..json")}},
      {{"2"}, {at("names\\v1.2")}},
      {{""}, {at("names\\a."), at("names\\config.yaml.")}},  // a name ending in "." has the empty extension
  };
  for (const Case& c : cases)
    EXPECT_EQ(sorted(find_files_by_extension(at("names"), 1, c.extensions)), sorted(c.found)) << c.extensions[0];
}

TEST_F(FileSearchTest, ListsSubfoldersOnly) {
  // x.json is listed in spite of its name, and sub2 is not, because only direct children count.
  EXPECT_EQ(sorted(list_subdirectories(root_)), sorted({at("x.json"), at("sub"), at("empty")}));
  EXPECT_TRUE(list_subdirectories(at("empty")).empty());
  // A closing backslash on the path must not turn into a double one in the results.
  EXPECT_EQ(sorted(list_subdirectories(root_ + "\\")), sorted({at("x.json"), at("sub"), at("empty")}));
}

TEST_F(FileSearchTest, MissingOrNonFolderPathsGiveNothing) {
  EXPECT_TRUE(find_files_by_extension(at("missing"), 3, kConfigExtensions).empty());
  EXPECT_TRUE(list_subdirectories(at("missing")).empty());
  // The file's own extension is asked for, so this shows that a start path which is a file does
  // not become a result itself.
  EXPECT_TRUE(find_files_by_extension(at("readme.txt"), 3, {"txt"}).empty());
  EXPECT_TRUE(list_subdirectories(at("readme.txt")).empty());
}

TEST_F(FileSearchTest, AnEmptyPathNamesNoFolderNotEvenTheCurrentOne) {
  wchar_t saved[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
  // The current folder is moved to one with matching files. If "" were taken for it, both calls
  // would find something.
  ASSERT_TRUE(SetCurrentDirectoryW(to_wide_nul(root_).data()));
  const auto files = find_files_by_extension("", 3, kConfigExtensions);
  const auto folders = list_subdirectories("");
  // Put back before the checks, because the root cannot be removed while it is the current folder
  // of the process.
  SetCurrentDirectoryW(saved);
  // front() is evaluated only when the check fails, that is when there is an element to show.
  EXPECT_TRUE(files.empty()) << files.front();
  EXPECT_TRUE(folders.empty()) << folders.front();
}

TEST_F(FileSearchTest, FolderLinksAreWalkedIntoButNotListed) {
  const std::wstring link(to_wide_nul(at("link")).data());
  const std::wstring target(to_wide_nul(at("sub")).data());
  // Wine reports success without making the link; Windows needs developer
  // mode or the privilege.
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no folder symbolic links here";
  // The link itself stands at the first level and its files at the second, so depth 2 is needed to
  // reach link\a.yml.
  const auto files = find_files_by_extension(root_, 2, {"yml"});
  EXPECT_NE(std::find(files.begin(), files.end(), at("link\\a.yml")), files.end());
  const auto folders = list_subdirectories(root_);
  EXPECT_EQ(std::find(folders.begin(), folders.end(), at("link")), folders.end());
}

TEST_F(FileSearchTest, ReadFileBytesGivesTheExactBytes) {
  // The length is given because of the zero byte inside, where a plain C string would stop. The
  // byte order mark and the byte FF must come back unchanged as well.
  std::string bytes("\xEF\xBB\xBFname: a\0\xFF\r\n", 13);
  // Makes the file long enough to show a result cut off at a smaller buffer.
  bytes += std::string(200000, 'z');
  make_file(at("data.bin"), bytes);
  EXPECT_EQ(read_file_bytes(at("data.bin")), bytes);
  make_file(at("zero.bin"), "");
  // An empty file gives an empty string, which is a different result from the missing value for a
  // file that cannot be read.
  EXPECT_EQ(read_file_bytes(at("zero.bin")), "");
  EXPECT_FALSE(read_file_bytes(at("missing.bin")));
  EXPECT_FALSE(read_file_bytes(at("sub")));
}

TEST_F(FileSearchTest, ReadRegularFileOnlyUpToItsLimit) {
  const std::string bytes(4096, 'c');
  make_file(at("limit.yaml"), bytes);
  EXPECT_EQ(read_regular_file(at("limit.yaml"), 4096), bytes);
  // The limit is inclusive: 4096 bytes pass with 4096, and with 4095 there is no result at all,
  // not a shortened one.
  EXPECT_FALSE(read_regular_file(at("limit.yaml"), 4095));
  make_file(at("empty.yaml"), "");
  EXPECT_EQ(read_regular_file(at("empty.yaml"), 0), "");
  // The limit is 1048576 bytes here, so it is not the size that makes the folder or the missing
  // file fail.
  EXPECT_FALSE(read_regular_file(at("sub"), 1u << 20));
  EXPECT_FALSE(read_regular_file(at("missing.yaml"), 1u << 20));
}

TEST(ReadFileBytes, RefusesPipesInsteadOfBlocking) {
  const std::wstring name = L"\\\\.\\pipe\\quorvel-read-test-" + std::to_wstring(GetCurrentProcessId());
  // The server end never writes, so a reader that opened the pipe like a file could wait for data
  // without end. It must stay open until both calls are done, or they would merely meet a missing
  // name.
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(read_file_bytes(wide_to_string(name.data(), name.size())));
  EXPECT_FALSE(read_regular_file(wide_to_string(name.data(), name.size()), 1u << 20));
  CloseHandle(server);
}

}  // namespace
}  // namespace qv
