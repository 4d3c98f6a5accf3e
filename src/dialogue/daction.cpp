/*
 * Numbers generated labels from one file-local counter; after a reset the first is "!chain_1"
 * again.
 */
#include "dialogue/daction.h"

#include "frame/failure.h"

namespace kavix::dparser {

namespace {
int chain_counter = 0;
}  // namespace

std::string fresh_chain_label() { return format("!chain_%d", ++chain_counter); }

void reset_chain_labels() { chain_counter = 0; }

}  // namespace kavix::dparser
