#pragma once

// The three looks of a picture button of the phone panel.
namespace telmira::phone {

enum class Skin { Normal, Highlighted, Additional };

} // namespace telmira::phone
