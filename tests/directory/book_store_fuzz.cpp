// Any address-book file content reads as a list or as empty, never crashes.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "app/directory/book_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto hosts = corvane::BookStore::parse(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    // What was read must survive a round trip.
    if (corvane::BookStore::parse(corvane::BookStore::serialize(hosts)).size() != hosts.size()) {
        __builtin_trap();
    }
    return 0;
}
