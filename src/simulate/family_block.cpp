// The family block's room: sized once for a run, grown only when a run needs more.
#include "simulate/family_block.h"

#include <cstring>

#include "simulate/draw_runs.h"

namespace kr {

void allele_rows::make_room(int persons, int genes) {
    if (persons < int(persons_)) persons = int(persons_);
    if (genes < int(width_) - 1) genes = int(width_) - 1;
    if (persons == int(persons_) && genes == int(width_) - 1 && cells_) return;
    cells_ = std::make_unique<int32_t[][3]>((size_t(persons) + 1) * (size_t(genes) + 1));   // cleared
    persons_ = size_t(persons);
    width_ = size_t(genes) + 1;
    bytes_ = width_ * sizeof(int32_t[3]);
}

allele_rows& allele_rows::operator=(const allele_rows& o) {
    if (this == &o) return *this;
    const size_t n = (o.persons_ + 1) * o.width_;
    cells_ = o.cells_ ? std::make_unique<int32_t[][3]>(n) : nullptr;
    if (o.cells_) std::memcpy(cells_.get(), o.cells_.get(), n * sizeof(int32_t[3]));
    persons_ = o.persons_;
    width_ = o.width_;
    bytes_ = o.bytes_;
    return *this;
}

family_block::family_block() : family_block(max_persons, block_loci, block_polygenes) {}

family_block::family_block(int npersons, int loci, int polygenes) { make_room(npersons, loci, polygenes); }

void family_block::make_room(int npersons, int loci, int polygenes) {
    if (npersons < 0) npersons = 0;
    if (loci < 0) loci = 0;
    if (polygenes < 0) polygenes = 0;
    const size_t n = size_t(npersons) + 1;
    if (id.size() < n) {
        for (std::vector<int32_t>* v : {&id, &father, &mother, &sex, &twin}) v->resize(n, 0);
        trait.resize(n, 0.0);
        points.resize(n + 1);   // the shared environment's point first (and the males' second one, with rc below 1)
    }
    hap.make_room(npersons, loci);
    poly.make_room(npersons, polygenes);
    // Every founder's marker draws: two a marker (at most loci of them).
    if (2 * loci > marker_draw_width) marker_draw_width = 2 * loci;
    const size_t draws = size_t(npersons) * size_t(marker_draw_width);
    if (marker_draws.size() < draws) marker_draws.assign(draws, 0.0);
    // The longest run of a family: a meiosis's two starting draws and two a locus, two a
    // polygene, or a sex a person.
    size_t run = 2 * size_t(loci > polygenes ? loci : polygenes) + 2;
    if (run < size_t(persons)) run = size_t(persons);
    if (run > size_t(longest_run) && long_draws.size() < run) long_draws.resize(run);
}

}  // namespace kr
