// The page index: the pages of a PDF's page tree in order, found by one walk
// of the tree, and pages loaded by their place in it.
//
// MuPDF finds page n by walking the tree from its root on every load,
// trusting each node's /Count to skip subtrees: a flat tree of 100,000 kids
// costs 100,000 steps a page, and a /Count that lies sends it elsewhere. Its
// own lookup tables cannot be used: with this version every page they hand
// out keeps a reference the document never drops. So the walk is ours, and a
// page is loaded from a one-page tree put in the catalog for the length of
// the load.
#include <cmath>
#include <cstdio>

#include "platform/pdf/pdf_internal.hpp"

namespace platform::pdf {
namespace {

// Deeper page trees are taken as hostile: real ones are a few levels deep.
// Pages below this depth are not part of the document.
enum { kMaxTreeDepth = 64 };

// Attributes a page inherits from the nodes above it.
pdf_obj* inheritable_name(int k) {
  switch (k) {
    case PageIndex::kResources: return PDF_NAME(Resources);
    case PageIndex::kMediaBox: return PDF_NAME(MediaBox);
    case PageIndex::kCropBox: return PDF_NAME(CropBox);
    default: return PDF_NAME(Rotate);
  }
}

struct TreeFrame {
  pdf_obj* kids;
  int next, len;
  int node;     // the index's node of what this frame's node passes down
  int num;      // the node's object number (0 when written in place)
  int agrees;   // the node's /Parent chain leads up the frames above it
};

// What `obj` passes down: its own inheritable attributes over those of
// `parent` (an index's node, or -1). A node that sets none shares its
// parent's entry.
int add_node(fz_context* ctx, PageIndex& ix, int parent, pdf_obj* obj) {
  pdf_obj* own[PageIndex::kInheritable];
  int any = 0;
  for (int k = 0; k < PageIndex::kInheritable; ++k) {
    own[k] = pdf_dict_get(ctx, obj, inheritable_name(k));
    any |= own[k] != nullptr;
  }
  if (!any) return parent;
  if (ix.nodes_len == ix.nodes_cap) {
    const int cap = ix.nodes_cap ? ix.nodes_cap * 2 : 16;
    ix.nodes = static_cast<PageIndex::Node*>(fz_realloc(ctx, ix.nodes, sizeof(PageIndex::Node) * cap));
    ix.nodes_cap = cap;
  }
  PageIndex::Node& n = ix.nodes[ix.nodes_len];
  for (int k = 0; k < PageIndex::kInheritable; ++k) {
    pdf_obj* v = own[k] ? own[k] : parent >= 0 ? ix.nodes[parent].value[k] : nullptr;
    n.value[k] = pdf_keep_obj(ctx, v);
  }
  return ix.nodes_len++;
}

void add_page(fz_context* ctx, PageIndex& ix, pdf_obj* kid, int node, int agrees) {
  if (ix.pages_len == ix.pages_cap) {
    const int cap = ix.pages_cap ? ix.pages_cap * 2 : 64;
    ix.pages = static_cast<PageIndex::Page*>(fz_realloc(ctx, ix.pages, sizeof(PageIndex::Page) * cap));
    ix.pages_cap = cap;
  }
  PageIndex::Page& p = ix.pages[ix.pages_len];
  p.num = pdf_to_num(ctx, kid);
  p.gen = pdf_to_gen(ctx, kid);
  p.direct = p.num > 0 ? nullptr : pdf_keep_obj(ctx, kid);
  p.node = node;
  p.parents_agree = agrees;
  ++ix.pages_len;
}

// Whether `obj`'s /Parent is the node numbered `num` (an object of its own).
int parent_is(fz_context* ctx, pdf_obj* obj, int num) {
  pdf_obj* parent = pdf_dict_get(ctx, obj, PDF_NAME(Parent));
  return num > 0 && pdf_is_indirect(ctx, parent) && pdf_to_num(ctx, parent) == num;
}

// The walk: leaves in order, each object taken once however often it is
// listed (a loop of /Kids cannot spin), the tree's /Count entries ignored. A
// node with /Kids that is not typed /Page is an inner node; a /Pages node
// without kids holds nothing.
void walk(fz_context* ctx, pdf_document* doc, PageIndex& ix, TreeFrame* stack, fz_hash_table* seen) {
  pdf_obj* root_ref = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
  pdf_obj* root_kids = pdf_dict_get(ctx, root_ref, PDF_NAME(Kids));
  const int root_agrees = pdf_dict_get(ctx, root_ref, PDF_NAME(Parent)) == nullptr;
  int depth = 0;
  if (pdf_is_array(ctx, root_kids)) {
    int num = pdf_to_num(ctx, root_ref);
    if (num > 0) fz_hash_insert(ctx, seen, &num, seen);
    const int node = add_node(ctx, ix, -1, root_ref);
    stack[depth++] = TreeFrame{root_kids, 0, pdf_array_len(ctx, root_kids), node, num, root_agrees};
  } else if (pdf_name_eq(ctx, pdf_dict_get(ctx, root_ref, PDF_NAME(Type)), PDF_NAME(Page))) {
    add_page(ctx, ix, root_ref, -1, root_agrees);  // a tree that is one page
  }
  while (depth > 0) {
    TreeFrame* f = &stack[depth - 1];
    if (f->next >= f->len) {
      --depth;
      continue;
    }
    pdf_obj* kid = pdf_array_get(ctx, f->kids, f->next++);
    if (!pdf_is_dict(ctx, kid)) continue;
    int num = pdf_to_num(ctx, kid);
    if (num > 0) {
      if (fz_hash_find(ctx, seen, &num)) continue;
      fz_hash_insert(ctx, seen, &num, seen);
    }
    const int agrees = f->agrees && parent_is(ctx, kid, f->num);
    pdf_obj* kids = pdf_dict_get(ctx, kid, PDF_NAME(Kids));
    pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
    if (pdf_is_array(ctx, kids) && !pdf_name_eq(ctx, type, PDF_NAME(Page))) {
      if (depth < kMaxTreeDepth) {
        const int node = add_node(ctx, ix, f->node, kid);
        stack[depth++] = TreeFrame{kids, 0, pdf_array_len(ctx, kids), node, num, agrees};
      }
    } else if (!pdf_name_eq(ctx, type, PDF_NAME(Pages))) {
      add_page(ctx, ix, kid, f->node, agrees);
    }
  }
}

// A page tree holding only `page`, numbered `n`: a node counting n pages
// with nothing in it (never entered), then the page.
pdf_obj* tree_of_one(fz_context* ctx, pdf_document* doc, pdf_obj* page, int n) {
  pdf_obj* tree = pdf_new_dict(ctx, doc, 3);
  fz_try(ctx) {
    pdf_dict_put(ctx, tree, PDF_NAME(Type), PDF_NAME(Pages));
    pdf_dict_put_int(ctx, tree, PDF_NAME(Count), n + 1);
    pdf_obj* kids = pdf_dict_put_array(ctx, tree, PDF_NAME(Kids), 2);
    pdf_obj* before = pdf_array_push_dict(ctx, kids, 3);
    pdf_dict_put(ctx, before, PDF_NAME(Type), PDF_NAME(Pages));
    pdf_dict_put_int(ctx, before, PDF_NAME(Count), n);
    pdf_dict_put_array(ctx, before, PDF_NAME(Kids), 1);
    pdf_array_push(ctx, kids, page);
  }
  fz_catch(ctx) {
    pdf_drop_obj(ctx, tree);
    fz_rethrow(ctx);
  }
  return tree;
}

// A /Rotate that is no multiple of 90 (-2147483648, 45) turns MuPDF's page
// by whatever angle its arithmetic makes of it, and the text with it: such a
// value is read as 0, a multiple of 90 as its remainder of 360.
struct Rotation {
  double declared = 0;
  int right_angles = 0;  // a multiple of 90
  int read_as = 0;
  int mended = 0;
};

// Puts what the page inherits on the page itself where its /Parent chain
// does not lead up the nodes the walk came down (MuPDF follows /Parent), and
// mends its rotation. In memory only, so every later read agrees.
void mend_page(fz_context* ctx, const PageIndex& ix, const PageIndex::Page& p, pdf_obj* page, Rotation& rot) {
  const PageIndex::Node* node = p.node >= 0 ? &ix.nodes[p.node] : nullptr;
  if (node && !p.parents_agree) {
    for (int k = 0; k < PageIndex::kInheritable; ++k) {
      pdf_obj* v = node->value[k];
      if (!v || pdf_dict_get(ctx, page, inheritable_name(k))) continue;
      if (pdf_is_indirect(ctx, v)) {
        pdf_dict_put(ctx, page, inheritable_name(k), v);
      } else {
        pdf_obj* copy = pdf_deep_copy_obj(ctx, v);
        pdf_dict_put_drop(ctx, page, inheritable_name(k), copy);
      }
    }
  }
  pdf_obj* rotate = pdf_dict_get(ctx, page, PDF_NAME(Rotate));
  if (!rotate && node) rotate = node->value[PageIndex::kRotate];
  if (!pdf_is_number(ctx, rotate)) return;
  rot.declared = pdf_is_int(ctx, rotate) ? static_cast<double>(pdf_to_int64(ctx, rotate)) : pdf_to_real(ctx, rotate);
  rot.right_angles = std::isfinite(rot.declared) && std::fmod(rot.declared, 90) == 0;
  if (rot.right_angles) {
    const double rest = std::fmod(rot.declared, 360);
    rot.read_as = static_cast<int>(rest < 0 ? rest + 360 : rest);
  }
  if (rot.declared == rot.read_as) return;
  pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), rot.read_as);
  rot.mended = 1;
}

}  // namespace

PageIndex::~PageIndex() {
  if (!ctx) return;
  for (int i = 0; i < pages_len; ++i) pdf_drop_obj(ctx, pages[i].direct);
  for (int i = 0; i < nodes_len; ++i)
    for (pdf_obj* v : nodes[i].value) pdf_drop_obj(ctx, v);
  fz_free(ctx, pages);
  fz_free(ctx, nodes);
}

std::unique_ptr<PageIndex> index_pages(fz_context* c, pdf_document* doc, const std::string& name) {
  auto ix = std::make_unique<PageIndex>();
  ix->ctx = c;
  fz_hash_table* seen = nullptr;
  TreeFrame* stack = nullptr;
  PageIndex& index = *ix;
  call_mupdf(
      c, name, "cannot count pages",
      [&](fz_context* ctx) {
        seen = fz_new_hash_table(ctx, 64, sizeof(int), -1, nullptr);
        stack = static_cast<TreeFrame*>(fz_malloc(ctx, kMaxTreeDepth * sizeof(TreeFrame)));
        walk(ctx, doc, index, stack, seen);
      },
      [&] {
        fz_free(c, stack);
        fz_drop_hash_table(c, seen);
      });
  return ix;
}

fz_page* load_indexed_page(const detail::DocumentImpl& impl, const std::string& name, int page,
                           std::string* rotation_note) {
  const PageIndex& ix = *impl.index;
  if (page < 0 || page >= ix.pages_len)
    raise(name, ("cannot load page " + std::to_string(page + 1)).c_str(), "no such page");
  const PageIndex::Page& p = ix.pages[page];
  fz_context* c = impl.ctx;
  pdf_document* doc = impl.pdf;
  fz_page* out = nullptr;
  pdf_obj* root = nullptr;   // the catalog
  pdf_obj* saved = nullptr;  // its /Pages while the one-page tree stands in
  pdf_obj* tree = nullptr;
  pdf_obj* ref = nullptr;
  int swapped = 0;
  // Putting a page written in place into the stand-in tree renumbers the
  // object it belongs to; that is undone after.
  const int direct_parent = p.direct ? pdf_obj_parent_num(c, p.direct) : 0;
  Rotation rot;
  char err[kErrLen];
  const bool ok = try_mupdf(
      c,
      [&](fz_context* ctx) {
        ref = p.direct ? pdf_keep_obj(ctx, p.direct) : pdf_new_indirect(ctx, doc, p.num, p.gen);
        mend_page(ctx, ix, p, ref, rot);
        root = pdf_keep_obj(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)));
        if (!pdf_is_dict(ctx, root)) fz_throw(ctx, FZ_ERROR_GENERIC, "no document catalog");
        saved = pdf_keep_obj(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages)));
        tree = tree_of_one(ctx, doc, ref, page);
        pdf_dict_put(ctx, root, PDF_NAME(Pages), tree);
        swapped = 1;
        out = fz_load_page(ctx, &doc->super, page);
      },
      err);
  char ignored[kErrLen];
  // Puts back what stood there; replacing or removing a key allocates nothing.
  if (swapped)
    try_mupdf(
        c,
        [&](fz_context* ctx) {
          if (saved)
            pdf_dict_put(ctx, root, PDF_NAME(Pages), saved);
          else
            pdf_dict_del(ctx, root, PDF_NAME(Pages));
          if (p.direct) pdf_set_obj_parent(ctx, p.direct, direct_parent);
        },
        ignored);
  pdf_drop_obj(c, tree);
  pdf_drop_obj(c, saved);
  pdf_drop_obj(c, root);
  pdf_drop_obj(c, ref);
  if (!ok) raise(name, ("cannot load page " + std::to_string(page + 1)).c_str(), err);
  // The page's links were read while the stand-in tree stood, which the
  // page numbers of their targets come from: read again under the real one.
  pdf_page* pp = pdf_page_from_fz_page(c, out);
  fz_link* links = nullptr;
  const bool relinked = try_mupdf(
      c,
      [&](fz_context* ctx) {
        pdf_obj* annots = pdf_dict_get(ctx, pp->obj, PDF_NAME(Annots));
        if (!pp->links || !annots) return;
        fz_rect box;
        fz_matrix ctm;
        pdf_page_transform(ctx, pp, &box, &ctm);
        links = pdf_load_link_annots(ctx, doc, pp, annots, page, ctm);
      },
      ignored);
  if (relinked && links) {
    fz_drop_link(c, pp->links);
    pp->links = links;
  } else {
    fz_drop_link(c, links);
  }
  if (rot.mended && rotation_note && !rot.right_angles) {
    char value[32];
    std::snprintf(value, sizeof value, "%.15g", rot.declared);
    *rotation_note = name + ": page " + std::to_string(page + 1) + ": rotation " + value +
                     " is no multiple of 90; read as 0";
  }
  return out;
}

}  // namespace platform::pdf
