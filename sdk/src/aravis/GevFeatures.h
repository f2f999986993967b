// The device's GenICam features as SDK feature nodes. Each node names one
// feature of the device's tree and finds it again on every call, so a node
// keeps working when the session takes a new device object after a link
// recovery. Range checks are made before a value is sent: integers against
// minimum, maximum and increment, floats against minimum and maximum,
// enumerations against the entries available now, strings against their
// maximum length.
#pragma once

#include <arv.h>

#include <memory>
#include <string>

#include "zynsdk/transport/Transport.h"

namespace zynsdk::gev {

class GevSession;

// The SDK kind of a GenICam node, or PvGenTypeUndefined for nodes that are
// no feature of their own (categories, ports, enumeration entries).
PvGenType KindOfNode(ArvGcNode* node);
// Whether the node is of that kind.
bool NodeIsOfKind(ArvGcNode* node, PvGenType kind);

// Calls add(name, kind) for every feature of the tree, in document order.
template <class Add>
void ForEachFeature(ArvGc* genicam, Add add);

std::shared_ptr<FeatureNode> MakeFeatureNode(GevSession* session, const std::string& name,
                                             PvGenType kind);

// --- implementation of the template ---
void ForEachFeatureImpl(ArvDomNode* node, void (*add)(void*, const char*, PvGenType),
                        void* context);

template <class Add>
void ForEachFeature(ArvGc* genicam, Add add) {
    auto call = [](void* context, const char* name, PvGenType kind) {
        (*static_cast<Add*>(context))(name, kind);
    };
    ForEachFeatureImpl(ARV_DOM_NODE(genicam), call, &add);
}

}  // namespace zynsdk::gev
