// The SHA-256 of a file, read in pieces of 1 MiB, by libcrypto.
#include "model/file_sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#ifdef KINROLL_HAVE_LIBCRYPTO
// The digest's own functions rather than the EVP interface: linked statically, EVP brings in the
// providers of every algorithm (4 MB of program, 1.3 MB more memory and 230000 instructions at the
// start of every run, record or not), these the SHA-256 code alone. OpenSSL 3 marks them deprecated
// in favour of EVP; they stay in its 3.x releases.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#endif

namespace kr {

bool sha256_available() {
#ifdef KINROLL_HAVE_LIBCRYPTO
    return true;
#else
    return false;
#endif
}

std::string sha256_of_file(const std::string& name) {
#ifdef KINROLL_HAVE_LIBCRYPTO
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    struct stat st;
    SHA256_CTX ctx;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && SHA256_Init(&ctx) == 1;
    std::vector<unsigned char> buf(ok ? size_t(1) << 20 : 0);
    while (ok) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = SHA256_Update(&ctx, buf.data(), size_t(n)) == 1;
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    ok = ok && SHA256_Final(digest, &ctx) == 1;
    ::close(fd);
    if (!ok) return "";
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
#else
    (void)name;
    return "";
#endif
}

}  // namespace kr
