/*
 * Holds the Chinese texts that the layout places in the window and that the guide swaps in as the
 * trust state changes.
 */
#pragma once

namespace picker::guide {

// The guide's fixed texts, shown as they are.
inline constexpr const char* kWindowTitle = "Vexo 工作台 · 安装权限引导";
inline constexpr const char* kHeading = "启用 D5 画面吸管";
inline constexpr const char* kExplanation =
    "辅助功能用于在 D5 渲染窗口响应 I 键及材质吸取。由你本人在系统设置中开启；此向导不会修改系统权限，也不会申请屏幕录制或完全磁盘访问。";
// Stands in the layout just until the first refresh, which runs before the window is presented.
inline constexpr const char* kStatusChecking = "正在检查当前吸管程序…";
inline constexpr const char* kStatusHeld = "辅助功能：已启用";
inline constexpr const char* kStatusMissing = "辅助功能：尚未启用";
inline constexpr const char* kHintHeld = "已核对当前安装的吸管程序。返回插件后可使用 D5 画面吸管；D5 连接状态仍由插件检查。";
inline constexpr const char* kHintMissing =
    "在系统设置中点“＋”，添加下方这个应用并开启开关。若有旧的同名项目，请按路径核对。授权后点“重新检查”；仍未识别时关闭本窗口，再从 Vexo 设置重新打开。";
// Replaces the hint when the settings fail to open; the next refresh overwrites it, within about 2
// seconds.
inline constexpr const char* kHintSettingsFailed =
    "未能打开设置。请手动进入“系统设置 → 隐私与安全性 → 辅助功能”（部分系统显示为“设备控制和数据访问”），添加下方应用。";
inline constexpr const char* kPathCaption = "本次安装的授权对象（可复制完整路径）";
inline constexpr const char* kFooter = "可稍后从 Vexo 工作台设置重新进入；基础材质编辑不受影响。";
inline constexpr const char* kButtonOpenSettings = "打开辅助功能设置";
inline constexpr const char* kButtonReveal = "在访达中显示应用";
inline constexpr const char* kButtonRefresh = "重新检查";
inline constexpr const char* kButtonFinish = "完成 / 稍后配置";

}  // namespace picker::guide
