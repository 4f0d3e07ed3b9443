#include "ui/engine/Asset.h"

namespace uie {

long assetAddRef(som_asset_t* thing) { return thing ? thing->isa->add_ref(thing) : 0; }

long assetRelease(som_asset_t* thing) { return thing ? thing->isa->release(thing) : 0; }

const Passport* assetPassport(som_asset_t* thing) {
  return thing ? thing->isa->get_passport(thing) : nullptr;
}

const MethodDef* Passport::findMethod(Atom id) const {
  for (const auto& m : methods)
    if (m.name == id) return &m;
  return nullptr;
}

const PropertyDef* Passport::findProperty(Atom id) const {
  for (const auto& p : properties)
    if (p.name == id) return &p;
  return nullptr;
}

}  // namespace uie
