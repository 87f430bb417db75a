// The family_block record: one simulated family while it is made and written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/settings.h"
#include "numeric/normal.h"

namespace kr {

// The room a family of the model can take: the settings' loci and polygenes.
constexpr int block_loci = max_loci;          // markers and the trait locus
constexpr int block_polygenes = max_polygenes;

// The founders come first: the father (person 1) and the mother (person 2), and in a half-sib
// family the half-sib's other parent (person 3).
constexpr int nuclear_founders = 2;
constexpr int max_founders = 3;
constexpr int half_sib_parent = 3;

struct pedigree_shape;
struct map_family;

// Two alleles of each person at each of n genes (the loci of the map, or the polygenes):
// row[p][i][s] for person p, gene i and slot s, all from 1 (entry 0 of each is unused). A
// person's row is the only way to its alleles, so that a store of another form (segments of
// founder copies between crossovers, alleles made only when written) can take its place.
// The room grows and never shrinks; growing clears it.
class allele_rows {
  public:
    using row = int32_t (*)[3];
    using const_row = const int32_t (*)[3];

    // The row's place by its bytes: one product a person.
    row operator[](int p) { return reinterpret_cast<row>(reinterpret_cast<char*>(cells_.get()) + size_t(p) * bytes_); }
    const_row operator[](int p) const {
        return reinterpret_cast<const_row>(reinterpret_cast<const char*>(cells_.get()) + size_t(p) * bytes_);
    }
    size_t row_bytes() const { return bytes_; }
    int persons() const { return int(persons_); }
    int genes() const { return int(width_) - 1; }

    // Room for persons 1..persons at genes 1..genes, the rooms already there kept.
    void make_room(int persons, int genes);

    allele_rows() = default;
    allele_rows(const allele_rows& o) { *this = o; }
    allele_rows& operator=(const allele_rows& o);
    allele_rows(allele_rows&&) = default;
    allele_rows& operator=(allele_rows&&) = default;

  private:
    // Not of the alleles' type, so that a store of an allele is not taken to change them.
    std::unique_ptr<int32_t[][3]> cells_;
    size_t persons_ = 0;   // persons 1..persons_
    size_t width_ = 1;     // genes 1..width_ - 1 a person
    size_t bytes_ = sizeof(int32_t[3]);   // a person's row
};

// Every per-person field is indexed from 1, from 1 to persons; entry 0 is unused.
// Slot 1 of hap and poly is the copy from the father, slot 2 the copy from the mother.
// The room is sized once for a run (make_room) and holds any family of it without allocating.
struct family_block {
    int32_t famno = 0;
    int32_t persons = 0;
    int32_t founders = 0;
    std::vector<int32_t> id;
    std::vector<int32_t> father;
    std::vector<int32_t> mother;
    std::vector<int32_t> sex;      // 1 male, 2 female
    std::vector<int32_t> twin;     // 2 for both members of an MZ pair, else 1
    allele_rows hap;               // the loci of the map
    allele_rows poly;              // the polygenes
    std::vector<double> trait;

    // The family's shape, set by the layout stage, and its kind.
    const pedigree_shape* shape = nullptr;
    bool mz = false;        // persons founders+1 (co-twin) and founders+2 (twin) are an MZ pair
    int32_t hs_child = 0;   // the child whose parent is the third founder; 0 when none

    // The trait stage's normal points: the shared environment's, then every person's.
    std::vector<leva_point> points;
    // The founders' marker draws, kept by transmit_for_traits until the family is accepted: a
    // row of marker_draw_width draws each, from founder 1.
    std::vector<double> marker_draws;
    int marker_draw_width = 0;
    double* marker_draws_of(int k) { return marker_draws.data() + size_t(k - 1) * size_t(marker_draw_width); }
    // Room for the draws of a meiosis longer than one run of the generator (draws_of).
    std::vector<double> long_draws;
    // In a run on a map file: the family's copies as segments of founder copies, and the founders'
    // alleles (simulate/map_transmission.h).
    const map_family* copies = nullptr;

    // The room of the settings' capacities: max_persons persons, block_loci loci, block_polygenes polygenes.
    family_block();
    family_block(int persons, int loci, int polygenes);
    // Room for persons 1..persons, loci 1..loci and polygenes 1..polygenes, all the room already
    // there kept; nothing is allocated when it is there.
    void make_room(int persons, int loci, int polygenes);
    int room_persons() const { return hap.persons(); }
    // The room for loci 1..loci and polygenes 1..polygenes, made when it is not there.
    void fit_genes(int loci, int polygenes) {
        if (hap.genes() < loci || poly.genes() < polygenes) make_room(room_persons(), loci, polygenes);
    }
};

// Position of the first generated child: the co-twin's slot comes first in an MZ family.
inline int first_generated_child(const family_block& f) { return f.founders + (f.mz ? 2 : 1); }

}  // namespace kr
