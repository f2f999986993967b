// The GenICam description (GenApi schema 1.1) of a served IP engine, made
// from its feature map at start-up: every served feature with its kind,
// range, entries and register, the transport-layer features on the
// bootstrap registers, and categories.
#pragma once

#include <string>
#include <vector>

#include "FeatureMap.h"

namespace zyn::gevd {

struct XmlIdentity {
    std::string vendorName;
    std::string modelName;
    std::string toolTip;
};

// Names of the features on the bootstrap registers that the description
// declares itself (so a camera feature of the same name gets no node of its
// own; its range is used instead).
const std::vector<std::string>& TransportLayerFeatureNames();

std::string BuildGenICamXml(const FeatureMap& features, const XmlIdentity& identity);

}  // namespace zyn::gevd
