/*
 * Builds an archive as one string in two passes, sizes first, because the data has no separators.
 */
#include "tools/datagen/archive_writer.h"

std::string archive_bytes(const std::vector<archive_member> &members) {
  std::string out;
  for (const archive_member &m : members)
    out += std::to_string(m.data.size()) + " " + m.name + "\n";
  out += "-\n";
  for (const archive_member &m : members)
    out += m.data;
  return out;
}
