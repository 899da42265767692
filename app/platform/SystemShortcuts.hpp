#pragma once

namespace hollowmere {

// The desktop's own shortcuts that can be switched off while the panel is open, by numeric
// identifier. A desktop without such a service answers false to isAvailable, and the callers
// then do nothing.
class SystemShortcuts {
  public:
    virtual ~SystemShortcuts() = default;

    virtual bool isAvailable() const = 0;
    virtual bool isEnabled(int identifier) const = 0;
    // 0 on success, else the desktop's error code.
    virtual int setEnabled(int identifier, bool enabled) = 0;

  protected:
    SystemShortcuts() = default;
};

} // namespace hollowmere
