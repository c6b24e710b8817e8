// Signature check of the DPR configuration document: RSASSA-PKCS1-v1_5 with
// SHA-256 over the file's bytes, against a detached raw signature file.
#pragma once

#include <cstddef>

// 0 when `sig_path` holds a valid signature of the bytes of `data_path` under
// dpr_public_key_pem; -1 otherwise, after its message to syslog (LOG_ERR).
int check_file_signature(const char* data_path, const char* sig_path);

// Verdict over buffers with dpr_public_key_pem. Sets *valid to false first.
// True when the verification ran to an answer (*valid then tells whether the
// signature is valid); false when it could not run.
bool verify_rsa_signature(const unsigned char* sig, std::size_t sig_len,
                          const unsigned char* data, std::size_t data_len, bool* valid);

// The same two with the public key given as a zero-terminated PEM text.
int check_file_signature_with_key(const char* key_pem, const char* data_path,
                                  const char* sig_path);
bool verify_rsa_signature_with_key(const char* key_pem, const unsigned char* sig,
                                   std::size_t sig_len, const unsigned char* data,
                                   std::size_t data_len, bool* valid);
