#include "platform/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace tavelin::platform {
namespace {

// The digest of `data` fed in blocks of `block` bytes (the last one shorter).
std::string digest_in_blocks(digest_kind kind, const std::string& data, std::size_t block) {
    digest d(kind);
    for (std::size_t i = 0; i < data.size(); i += block) d.update(data.data() + i, std::min(block, data.size() - i));
    return d.hex();
}

TEST(Digest, KnownVectorsWhateverTheBlocks) {
    const std::string million_a(1000000, 'a');
    struct row {
        std::string data;
        const char* sha1;
        const char* sha256;
    } rows[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million_a, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const row& r : rows)
        for (std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{63}, std::size_t{64},
                                  std::size_t{65536}, r.data.size() + 1}) {
            if (block == 1 && r.data.size() > 1000) continue;  // a million one-byte calls prove nothing more
            EXPECT_EQ(digest_in_blocks(digest_kind::sha1, r.data, block), r.sha1) << r.data.size() << "/" << block;
            EXPECT_EQ(digest_in_blocks(digest_kind::sha256, r.data, block), r.sha256)
                << r.data.size() << "/" << block;
        }
}

TEST(Digest, EmptyBlocksChangeNothing) {
    digest d(digest_kind::sha1);
    d.update("", 0);
    d.update("ab", 2);
    d.update(nullptr, 0);
    d.update("c", 1);
    EXPECT_EQ(d.hex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace tavelin::platform
