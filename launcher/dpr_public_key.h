// Public half of the key pair that signs the DPR configuration document,
// generated from dpr_public_key.pem at build time: a zero-terminated RSA-2048
// SubjectPublicKeyInfo PEM text (nine lines, 451 characters).
#pragma once

extern const char dpr_public_key_pem[];
