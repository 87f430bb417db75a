// The SHA-256 of a file, read in pieces of 1 MiB through libcrypto's digest interface.
#include "model/file_sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#ifdef KINROLL_HAVE_LIBCRYPTO
#include <openssl/evp.h>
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
    EVP_MD_CTX* ctx = nullptr;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (ctx = EVP_MD_CTX_new()) != nullptr &&
              EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    std::vector<unsigned char> buf(ok ? size_t(1) << 20 : 0);
    while (ok) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = EVP_DigestUpdate(ctx, buf.data(), size_t(n)) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &len) == 1 && len == 32;
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    if (!ok) return "";
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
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
