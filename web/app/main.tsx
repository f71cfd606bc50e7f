import { StrictMode, lazy, Suspense, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import "../core/fonts";
import "../core/styles.css";
import { BrowserRouter } from "react-router";
import { App } from "./App";
import { AppErrorBoundary } from "./root/AppErrorBoundary";

// The kit gallery exists in development and browser-test builds only; a
// production build compiles this branch away and ships no gallery.
// The condition stays inline so that the bundler sees the dead import.
const KitGallery: ComponentType | null =
  (import.meta.env.DEV || import.meta.env.MODE === "e2e") && window.location.pathname === "/kit" ? lazy(() => import("./dev/KitGallery")) : null;

if (import.meta.env.MODE === "e2e") void import("./dev/e2e-hooks").then((m) => m.install());

// The shell opens the main window at its entry file; the routes know it as "/".
if (window.location.pathname === "/index.html") window.history.replaceState(window.history.state, "", "/" + window.location.search + window.location.hash);

const root = document.getElementById("root");
if (!root) throw new Error("missing #root");
createRoot(root).render(
  <StrictMode>
    {KitGallery ? (
      <Suspense fallback={null}>
        <KitGallery />
      </Suspense>
    ) : (
      <AppErrorBoundary>
        <BrowserRouter>
          <App />
        </BrowserRouter>
      </AppErrorBoundary>
    )}
  </StrictMode>,
);
