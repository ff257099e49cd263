#pragma once
namespace tolvik::sim {
class Controllers {};
}
