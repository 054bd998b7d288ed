// What the shared library shows a program: the public API, namespace
// vlr::v1, marked VLR_PUBLIC here; everything beneath it (the driver, the
// host, the platform layer) is built hidden.
#pragma once

#define VLR_PUBLIC __attribute__((visibility("default")))
