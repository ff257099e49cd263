// A kubeconfig for a running local API server with three contexts, one per way of
// authenticating: a bearer token, a client certificate, and an exec credential plugin (a
// small shell script written beside it that prints an ExecCredential). The server learns
// the tokens it hands out. Files are written readable by the owner only.
//
//   auto files = writeDemoKubeconfig(server, "/tmp/tolvik-demo.x1y2");
//   // KUBECONFIG=files.kubeconfig kubectl get pods
#pragma once

#include <string>

namespace tolvik::sim {

class ApiServer;

struct DemoKubeconfig {
    std::string kubeconfig;   // path of the kubeconfig
    std::string plugin;       // path of the exec plugin script
    std::string token;        // the token of the first context
};

// Context names: "tolvik-demo" (token, current), "tolvik-demo-cert", "tolvik-demo-exec".
DemoKubeconfig writeDemoKubeconfig(ApiServer& server, const std::string& folder,
                                   const std::string& defaultNamespace = "default");

} // namespace tolvik::sim
