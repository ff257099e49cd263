#pragma once
namespace tolvik::sim {
class ChannelServer {};
}
