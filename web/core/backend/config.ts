// Build-time settings. Their defaults point at the local fake backend, so a
// fresh checkout runs end to end without configuration.

/** The local fake backend's public client key: it guards nothing and is not a secret. */
const LOCAL_PUBLIC_KEY =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJwZW5kcm8tZmFrZS1iYWNrZW5kIiwicmVmIjoibG9jYWwtZGV2Iiwicm9sZSI6ImFub24iLCJpYXQiOjE3NjcyMjU2MDAsImV4cCI6MjA4Mjc1ODQwMH0.yONZhPkhYulybji0nNEMnDXW-GqIgqGJQPuM5oPtgoM";

declare global {
  interface Window {
    /** Set by the browser test harness before the page loads; read only in e2e builds. */
    __PENDRO_E2E__?: { backendUrl?: string };
  }
}

function backendUrl(): string {
  // Browser tests start a fresh fake backend per file on a free port, so an
  // e2e build learns the address at run time. Other modes compile this away.
  if (import.meta.env.MODE === "e2e" && typeof window !== "undefined" && window.__PENDRO_E2E__?.backendUrl) return window.__PENDRO_E2E__.backendUrl;
  return import.meta.env.VITE_BACKEND_URL || "http://127.0.0.1:54321";
}

export const BACKEND_URL: string = backendUrl().replace(/\/+$/, "");
export const BACKEND_PUBLIC_KEY: string = import.meta.env.VITE_BACKEND_PUBLIC_KEY || LOCAL_PUBLIC_KEY;
export const PUBLIC_SITE_URL: string = import.meta.env.VITE_PUBLIC_SITE_URL || "http://localhost:5173";
/** Where the single sign-on page's "Contact sales" writes to. */
export const SALES_CONTACT_EMAIL: string = import.meta.env.VITE_SALES_CONTACT_EMAIL || "sales@pendro.local";
/** The support address the credits tab offers for more credit. */
export const SUPPORT_CONTACT_EMAIL: string = import.meta.env.VITE_SUPPORT_CONTACT_EMAIL || "support@pendro.local";
/** Where the Outlook disconnect toast sends the user to revoke the app's access fully. */
export const MICROSOFT_ACCOUNT_URL: string = import.meta.env.VITE_MICROSOFT_ACCOUNT_URL || "https://account.microsoft.com/privacy/app-access";
