// Writes ".saf" archives: a header of "size name" lines ended by a "-" line,
// then the members back to back in header order.
#pragma once
#include <string>
#include <vector>

struct archive_member {
  std::string name; // ends in ".gz" when the data is gzip
  std::string data;
};

std::string archive_bytes(const std::vector<archive_member> &members);
