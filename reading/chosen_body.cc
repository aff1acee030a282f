/*
 * Finds the element that holds an article's body. A body that came as HTML in the choice is parsed
 * into a caller-held tree and its <body> returned; otherwise the element is looked up by the id
 * bodyElementId gives for the choice's form, or "js_content" when that id is empty.
 */
#include "reading/chosen_body.h"

#include <string_view>

namespace wxsave {
namespace {

// The <body> of a tree parsed from a body alone.
const GumboNode* bodyElement(const GumboNode* root) {
  // A null or non-element root has no children to search, so there is no body.
  if (root == nullptr || root->type != GUMBO_NODE_ELEMENT) return nullptr;
  const GumboVector& children = root->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) return child;
  }
  return nullptr;
}

}  // namespace

const GumboNode* chosenBodyElement(const HtmlTree& page, const BodyChoice& choice,
                                   std::optional<HtmlTree>& data_tree) {
  // emplace replaces any tree `data_tree` already held, so an element taken from an earlier call
  // does not outlive this one.
  if (!choice.html.empty()) return bodyElement(data_tree.emplace(choice.html, HtmlTree::Borrowed{}).root());
  std::string_view id = bodyElementId(choice.form);
  return elementById(page.root(), id.empty() ? "js_content" : id);
}

}  // namespace wxsave
