/*
 * Tests ASVariableBuffer: the first kMemorySize bytes (65536 here) stay in memory, and the rest
 * spills to a temporary file with mode 0600. Reads walk the memory part and then the file. clear
 * keeps the file for reuse, and destruction removes it. An append that would need a file that
 * cannot be made, or that would pass kMaxLength, fails whole.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/VariableBuffer.h"

using namespace quorvex;

namespace {

bool exists(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

// Letters cycle every 23 bytes, a period that does not line up with the power-of-two sizes, so a
// misplaced chunk changes the content.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

}  // namespace

// 65536 bytes leave no file name; 65537 put exactly one byte in the file.
TEST(VariableBuffer, ExactlyMemorySizeStaysInMemoryOneMoreByteSpills) {
    ASVariableBuffer inMemory;
    ASSERT_TRUE(inMemory.append(pattern(65536)));
    EXPECT_TRUE(inMemory.spillFileName().empty());

    ASVariableBuffer spilled;
    const std::string content = pattern(65537);
    ASSERT_TRUE(spilled.append(content));
    ASSERT_FALSE(spilled.spillFileName().empty());
    struct stat st {};
    ASSERT_EQ(::stat(spilled.spillFileName().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string chunk(32768, '\0'), back;
    std::vector<std::int64_t> sizes;
    for (;;) {
        const auto n = spilled.read(chunk.data(), 32768);
        sizes.push_back(n);
        if (n <= 0) break;
        back.append(chunk.data(), static_cast<std::size_t>(n));
    }
    // Reads of 32768 return two full chunks, then the one spilled byte, then 0 at the end.
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{32768, 32768, 1, 0}));
    EXPECT_EQ(back, content);
}

TEST(VariableBuffer, ReadsAcrossTheMemoryBoundaryAndFromTheFile) {
    ASVariableBuffer b;
    const std::string content = pattern(200000);
    // Appends of odd sizes straddle the boundary.
    for (std::size_t at = 0; at < content.size(); at += 7001) ASSERT_TRUE(b.append(content.substr(at, 7001)));
    EXPECT_EQ(b.length(), 200000);
    EXPECT_EQ(b.contents(), content);

    std::string part(1000, '\0');
    b.rewind();
    std::string skip(65000, '\0');
    ASSERT_EQ(b.read(skip.data(), 65000), 65000);
    // The read covers 65000 to 65999 and so crosses 65536.
    ASSERT_EQ(b.read(part.data(), 1000), 1000);  // crosses into the file
    EXPECT_EQ(part, content.substr(65000, 1000));
    ASSERT_EQ(b.read(part.data(), 1000), 1000);  // entirely in the file
    EXPECT_EQ(part, content.substr(66000, 1000));
    EXPECT_EQ(b.remaining(), 200000 - 67000);
    // A null buffer or a zero length gives -1, apart from the 0 returned at the end.
    EXPECT_EQ(b.read(nullptr, 10), -1);
    EXPECT_EQ(b.read(part.data(), 0), -1);
}

TEST(VariableBuffer, ClearReusesTheSpillFileAndDestructionRemovesIt) {
    std::string name;
    {
        ASVariableBuffer b;
        ASSERT_TRUE(b.append(pattern(70000)));
        name = b.spillFileName();
        ASSERT_TRUE(exists(name));
        b.clear();
        EXPECT_EQ(b.length(), 0);
        const std::string again = pattern(66000);
        ASSERT_TRUE(b.append(again));
        EXPECT_EQ(b.spillFileName(), name);
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        // 66000 bytes after clear leave 464 in the reused file, so clear also empties it.
        EXPECT_EQ(st.st_size, 66000 - 65536);
        EXPECT_EQ(b.contents(), again);
    }
    EXPECT_FALSE(exists(name));
}

TEST(VariableBuffer, SpillNamesAreUniqueAndUnpredictable) {
    ASVariableBuffer a, b;
    ASSERT_TRUE(a.append(pattern(65537)));
    ASSERT_TRUE(b.append(pattern(65537)));
    EXPECT_NE(a.spillFileName(), b.spillFileName());
    EXPECT_NE(a.spillFileName().find("/KWQ"), std::string::npos);
}

TEST(VariableBuffer, AppendIsAllOrNothingWhenTheSpillFileCannotBeMade) {
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", "/nonexistent-quorvex-dir", 1);
    ASVariableBuffer b;
    ASSERT_TRUE(b.append(pattern(60000)));
    EXPECT_FALSE(b.append(pattern(10000)));  // would need the file
    EXPECT_EQ(b.length(), 60000);
    EXPECT_EQ(b.contents(), pattern(60000));
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(VariableBuffer, ContentNeverGrowsPastTheCap) {
    ASVariableBuffer b;
    const std::string block(1 << 20, 'q');
    for (std::int64_t i = 0; i < ASVariableBuffer::kMaxLength / static_cast<std::int64_t>(block.size()); ++i)
        ASSERT_TRUE(b.append(block));
    EXPECT_EQ(b.length(), ASVariableBuffer::kMaxLength);
    EXPECT_FALSE(b.append("x"));
    EXPECT_EQ(b.length(), ASVariableBuffer::kMaxLength);
    struct stat st {};
    ASSERT_EQ(::stat(b.spillFileName().c_str(), &st), 0);
    // Everything past the memory part sits in the file.
    EXPECT_EQ(st.st_size, ASVariableBuffer::kMaxLength - ASVariableBuffer::kMemorySize);
}
