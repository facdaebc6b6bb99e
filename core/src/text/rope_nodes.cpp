// The rope's nodes: leaves cut at once share one allocation (a slab), and
// a node shared by several ropes is copied before it is changed.
#include "text/rope_tree.h"
#include "util/pages.h"

#include <new>

namespace quillet::text {

// Counts the holders of each node and frees it with the last one. Copying a NodeRef adds a share
// and destroying it drops one through release, which deletes an inner node and hands a leaf to
// release_leaf. A slab's memory goes back only after its last leaf, so one surviving leaf keeps
// all of it.
TextSummary Rope::Impl::sum_of(const Node* n) {
    if (n->leaf) {
        return measure(as_leaf(n)->text);
    }
    TextSummary t;
    for (const Child& c : as_inner(n)->kids) {
        t += c.sum;
    }
    return t;
}

void Rope::Impl::release(Node* n) {
    if (n->shares.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    if (n->leaf) {
        release_leaf(as_leaf(n));
    } else {
        delete as_inner(n);
    }
}

Rope::Impl::LeafSlab* Rope::Impl::new_slab(std::size_t leaves) {
    auto* slab = new LeafSlab{.bytes = leaves * sizeof(Leaf)};
    if (slab->bytes >= util::kHugePageBytes) {
        if (void* p = util::map_huge_pages(slab->bytes)) {
            slab->memory = p;
            slab->mapped = true;
            return slab;
        }
    }
    slab->memory = ::operator new (slab->bytes, std::align_val_t{alignof(Leaf)});
    return slab;
}

void Rope::Impl::release_leaf(Leaf* leaf) {
    LeafSlab* slab = leaf->slab;
    if (slab == nullptr) {
        delete leaf;
        return;
    }
    // The leaf's memory belongs to the slab, so it is only destroyed in place, never deleted by
    // itself.
    leaf->~Leaf();
    if (--slab->live > 0) {
        return;
    }
    if (slab->mapped) {
        util::unmap_huge_pages(slab->memory, slab->bytes);
    } else {
        ::operator delete (slab->memory, std::align_val_t{alignof(Leaf)});
    }
    delete slab;
}

Rope::NodeRef::NodeRef(const NodeRef& other) noexcept : node_(other.node_) {
    if (node_ != nullptr) {
        // Relaxed order is enough, since other already holds a share and the node cannot go away
        // meanwhile.
        node_->shares.fetch_add(1, std::memory_order_relaxed);
    }
}

Rope::NodeRef::~NodeRef() {
    if (node_ != nullptr) {
        Impl::release(node_);
    }
}

} // namespace quillet::text
