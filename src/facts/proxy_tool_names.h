// The name lists that pick out proxy and tunnel tools. They look alike but
// serve three different questions and differ on purpose, so they are kept
// apart here, next to each other, rather than merged into one list.
//
// - The process list (facts/proxy_settings_read.cpp) asks which running
//   processes are proxy, tunnel or VPN tools, for the summary's process
//   section and the system proxy's owner. It is the widest list (port
//   forwarders and proxifiers too) and reads lower-case names anywhere.
// - The core ranking (graph/core_ranking.cpp) asks which running core owns a
//   captured TUN adapter or node. It knows the VPN and overlay tools too
//   (WireGuard, OpenVPN, Tailscale, ...), since those also create TUN
//   adapters, and it reads names in any case.
// - The block chain (report/block_chain.cpp) asks which processes of the
//   process table the report shows as proxy-core blocks. It knows only the
//   proxy cores, reads the process name case-sensitively, and prefers every
//   core over clash when it picks the selected block.
#pragma once

#include <array>
#include <string_view>

namespace qv::proxy_tool_names {

// Process list: a proxy, tunnel or VPN tool (case-sensitive, anywhere in
// the name).
inline constexpr std::string_view kProcessListPattern =
    "clash|mihomo|verge|v2ray|xray|sing-box|singbox|shadowsocks|ssr|trojan|naive|hysteria|tun2socks|openvpn|"
    "wireguard|tailscale|zerotier|frpc|frps|natfrp|gost|proxifier|netch|qv2ray|hiddify|surge|nordvpn|expressvpn|"
    "windscribe";

// Core ranking: a tool named in both the core's lower-cased name and image
// path and the captured adapter's text ties the core to the adapter.
inline constexpr std::array<std::string_view, 19> kRankingToolNames = {
    "mihomo",    "clash",   "sing-box",  "singbox",  "xray",    "v2ray",   "gost",
    "hysteria",  "trojan",  "tun2socks", "wireguard", "openvpn", "tailscale", "zerotier",
    "hiddify",   "surge",   "nordvpn",   "expressvpn", "windscribe"};

// Core ranking: a core whose name starts with a known tool (any case) gets
// the identity bonus.
inline constexpr std::string_view kRankingIdentityPattern =
    "(?i)^(mihomo|verge-mihomo|clash|sing-box|singbox|xray|v2ray|gost|hysteria|trojan|wireguard|openvpn|"
    "tailscale|zerotier|hiddify|surge|nordvpn|expressvpn|windscribe)";

// Block chain: a process name that looks like a proxy core (case-sensitive,
// anywhere in the name).
inline constexpr std::string_view kChainCorePattern = "(mihomo|xray|v2ray|clash|sing-box|singbox|gost|trojan|hysteria)";

// Block chain: the cores preferred (rank 0) over clash (rank 1) when the
// selected block is picked.
inline constexpr std::string_view kChainPreferredCorePattern = "(mihomo|xray|v2ray|sing-box|singbox|gost|trojan|hysteria)";

}  // namespace qv::proxy_tool_names
