// Marks what the shared library exports; everything else in it is hidden.
#ifndef ZENTRA_EXPORT_H
#define ZENTRA_EXPORT_H

#if defined(__GNUC__)
#define ZENTRA_API __attribute__((visibility("default")))
#else
#define ZENTRA_API
#endif

#endif
