#include "dpr_signature.h"

#include "dpr_public_key.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char kFopenError[] = "ERROR: fopen %s error: %s";
constexpr const char kInbufAllocError[] = "ERROR: inbuf alloc failure (%d bytes)\n";
constexpr const char kInbufReadError[] = "ERROR: inbuf fread error: %s\n";
constexpr const char kSigAllocError[] = "ERROR: signature alloc failure (%d bytes)\n";
constexpr const char kSigReadError[] = "ERROR: signature fread error: %s\n";
constexpr const char kKeyBioError[] = "ERROR: Unable to create key BIO\n";
constexpr const char kInvalidSignature[] = "ERROR: Invalid signature %s error %s";

// A valid signature has 256 bytes; a larger file is refused before any
// memory is taken for it.
constexpr int32_t kMaxSignatureFileSize = 64 * 1024;

// A whole file read into a buffer of exactly its size.
struct FileBytes {
    FILE* file = nullptr;
    unsigned char* buf = nullptr;
    int32_t size = 0;

    ~FileBytes()
    {
        free(buf);
        if (file)
            fclose(file);
    }
};

enum class ReadStep { Ok, Open, Alloc, Read };

// Opens `path` for reading without waiting (a FIFO would block an ordinary
// open until a writer comes) and keeps only a regular file; anything else
// fails like an open, with errno set.
FILE* open_regular_file(const char* path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    if (err != 0) {
        close(fd);
        errno = err;
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        err = errno;
        close(fd);
        errno = err;
    }
    return file;
}

// Opens, sizes, allocates and reads `path`; the file stays open until `out`
// is destroyed. A size beyond `max_size` counts as an allocation failure; an
// empty file gets a one-byte buffer and fails its read of one zero-size item.
ReadStep read_whole_file(const char* path, int32_t max_size, FileBytes& out)
{
    out.file = open_regular_file(path);
    if (!out.file)
        return ReadStep::Open;
    struct stat st {};
    const bool sized = fstat(fileno(out.file), &st) == 0;
    out.size = sized ? static_cast<int32_t>(st.st_size) : -1;
    if (!sized || st.st_size < 0 || st.st_size > max_size)
        return ReadStep::Alloc;
    out.buf = static_cast<unsigned char*>(malloc(out.size > 0 ? static_cast<size_t>(out.size) : 1));
    if (!out.buf)
        return ReadStep::Alloc;
    if (fread(out.buf, static_cast<size_t>(out.size), 1, out.file) != 1)
        return ReadStep::Read;
    return ReadStep::Ok;
}

}  // namespace

bool verify_rsa_signature_with_key(const char* key_pem, const unsigned char* sig,
                                   std::size_t sig_len, const unsigned char* data,
                                   std::size_t data_len, bool* valid)
{
    *valid = false;

    BIO* bio = BIO_new_mem_buf(key_pem, -1);
    if (!bio) {
        syslog(LOG_ERR, "%s", kKeyBioError);
        return false;
    }
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // Only an RSA key counts as read.
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        ERR_clear_error();
        return false;
    }

    bool ran = false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) > 0 &&
        EVP_DigestVerifyUpdate(ctx, data, data_len) > 0) {
        const int verdict = EVP_DigestVerifyFinal(ctx, sig, sig_len);
        if (verdict == 1) {
            *valid = true;
            ran = true;
        } else if (verdict == 0) {
            ran = true;
        }
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    // A failed verification leaves its reasons queued; they are not ours to keep.
    ERR_clear_error();
    return ran;
}

bool verify_rsa_signature(const unsigned char* sig, std::size_t sig_len,
                          const unsigned char* data, std::size_t data_len, bool* valid)
{
    return verify_rsa_signature_with_key(dpr_public_key_pem, sig, sig_len, data, data_len,
                                         valid);
}

int check_file_signature_with_key(const char* key_pem, const char* data_path,
                                  const char* sig_path)
{
    FileBytes data;
    switch (read_whole_file(data_path, INT32_MAX, data)) {
    case ReadStep::Ok:
        break;
    case ReadStep::Open:
        syslog(LOG_ERR, kFopenError, data_path, strerror(errno));
        return -1;
    case ReadStep::Alloc:
        syslog(LOG_ERR, kInbufAllocError, static_cast<int>(data.size));
        return -1;
    case ReadStep::Read:
        syslog(LOG_ERR, kInbufReadError, strerror(errno));
        return -1;
    }

    FileBytes sig;
    switch (read_whole_file(sig_path, kMaxSignatureFileSize, sig)) {
    case ReadStep::Ok:
        break;
    case ReadStep::Open:
        syslog(LOG_ERR, kFopenError, sig_path, strerror(errno));
        return -1;
    case ReadStep::Alloc:
        syslog(LOG_ERR, kSigAllocError, static_cast<int>(sig.size));
        return -1;
    case ReadStep::Read:
        syslog(LOG_ERR, kSigReadError, strerror(errno));
        return -1;
    }

    bool valid = false;
    const bool ran = verify_rsa_signature_with_key(key_pem, sig.buf, static_cast<size_t>(sig.size),
                                                   data.buf, static_cast<size_t>(data.size),
                                                   &valid);
    if (!ran || !valid) {
        syslog(LOG_ERR, kInvalidSignature, sig_path, strerror(errno));
        return -1;
    }
    return 0;
}

int check_file_signature(const char* data_path, const char* sig_path)
{
    return check_file_signature_with_key(dpr_public_key_pem, data_path, sig_path);
}
