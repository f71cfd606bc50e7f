import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { describe, expect, test } from "vitest";
import { seedReadyUser, startFakeBackend } from "../tools/fake-backend";
import { generatePdf } from "../tools/fake-backend/functions/documents";
import { buildPort, logFile, runInShell } from "./support/shell";
import { waitFor, x } from "./support/x11";

const artifacts = join(import.meta.dirname, "artifacts");

describe("the main window", () => {
  test("opens centred at 1280 × 800 and renders the embedded front end", async () => {
    let geometry = "";
    let hints = "";
    const run = await runInShell<{ title: string; font: string; inter: boolean; background: string; text: string; dark: boolean }>(
      `await document.fonts.ready;
       await new Promise((r) => setTimeout(r, 1500));
       const body = getComputedStyle(document.body);
       return {
         title: document.title,
         font: body.fontFamily,
         inter: document.fonts.check("16px Inter"),
         background: body.backgroundColor,
         text: document.getElementById("root").innerText,
         dark: document.documentElement.classList.contains("dark"),
       };`,
      {
        onLoaded: async () => {
          await new Promise((r) => setTimeout(r, 1000));
          const id = x("xdotool", "search", "--sync", "--onlyvisible", "--name", "^Pendro$").trim().split("\n")[0]!;
          geometry = x("xdotool", "getwindowgeometry", "--shell", id);
          hints = x("xprop", "-id", id, "WM_NORMAL_HINTS");
          mkdirSync(artifacts, { recursive: true });
          x("import", "-window", "root", join(artifacts, "main-window.png"));
        },
      },
    );
    expect(run.result.title).toBe("Pendro");
    expect(run.result.dark).toBe(true);
    expect(run.result.font.startsWith("Inter")).toBe(true);
    expect(run.result.inter).toBe(true);
    expect(run.result.background).toBe("rgb(10, 10, 11)");
    expect(run.result.text).toContain("Sign in to Pendro");

    const value = (key: string) => Number(new RegExp(`^${key}=(\\d+)$`, "m").exec(geometry)?.[1]);
    expect(value("WIDTH")).toBe(1280);
    expect(value("HEIGHT")).toBe(800);
    // Centred on the 1920 × 1080 screen, give or take the frame's decorations.
    expect(Math.abs(value("X") + 640 - 960)).toBeLessThanOrEqual(40);
    expect(Math.abs(value("Y") + 400 - 540)).toBeLessThanOrEqual(40);
    expect(hints).toMatch(/minimum size: 960 by 600/);
  });
});

interface AccessibleNode {
  role: string;
  name: string;
  focused: boolean;
}

/** The app's accessibility tree as a screen reader reads it over AT-SPI, on the run's session bus. */
const accessibleTree = (): AccessibleNode[] =>
  execFileSync("/usr/bin/python3", [join(import.meta.dirname, "support", "atspi-tree.py"), "pendro"], { encoding: "utf8" })
    .trim()
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line) as AccessibleNode);

describe("what a screen reader reads of the real window", () => {
  test("the dashboard and a review opened from the list: the page's title, the heading with focus, named controls", async () => {
    const running = await startFakeBackend({ port: buildPort("PENDRO_BACKEND_URL", "http") });
    try {
      const { backend } = running;
      const PASSWORD = "long enough";
      const ada = backend.addUser("ada@example.com", PASSWORD);
      seedReadyUser(backend, ada, { full_name: "Ada Lovelace" });
      const [personal] = backend.insertRows("workspaces", [{ name: "Ada's", owner_id: ada.id }]);
      backend.insertRows("workspace_members", [{ workspace_id: personal!.id, user_id: ada.id, role: "owner" }]);
      const meeting = backend.insertRows("meetings", [
        {
          owner_id: ada.id,
          workspace_id: personal!.id,
          title: "Pricing review",
          status: "completed",
          starts_at: new Date(Date.now() - 3_600_000).toISOString(),
        },
      ])[0]!.id as string;
      backend.insertRows("summaries", [{ meeting_id: meeting, summary_text: "Pricing agreed.", generated_at: new Date().toISOString() }]);
      const trees: Record<string, AccessibleNode[]> = {};
      await runInShell(
        `const until = async (check, what, ms = 30000) => {
           const end = Date.now() + ms;
           while (!check()) {
             if (Date.now() > end) throw new Error("timed out waiting for " + what);
             await new Promise((r) => setTimeout(r, 100));
           }
         };
         localStorage.setItem("pendro.tour.main.seen.${ada.id}", "2026-01-01T00:00:00.000Z");
         await until(() => document.querySelector("#sign-in-email"), "the sign-in form");
         const type = (input, value) => {
           Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
           input.dispatchEvent(new Event("input", { bubbles: true }));
         };
         type(document.querySelector("#sign-in-email"), "${ada.email}");
         type(document.querySelector("input[type=password]"), "${PASSWORD}");
         document.querySelector("#sign-in-email").form.requestSubmit();
         await until(() => document.title === "Dashboard — Pendro" && document.querySelector("[data-page=Dashboard]"), "the dashboard");
         await step("tree", "dashboard");
         history.pushState(null, "", "/meetings");
         dispatchEvent(new PopStateEvent("popstate"));
         await until(() => document.querySelector("[data-testid=meeting-row] button"), "the meetings list");
         const open = document.querySelector("[data-testid=meeting-row] button");
         open.focus();
         open.click();
         await until(() => document.title === "Pricing review — Pendro" && document.activeElement?.tagName === "H1", "the review");
         await step("tree", "review");
         return true;`,
        {
          timeoutMs: 60_000,
          steps: async (name, data) => {
            // The tree follows the page a moment later.
            await new Promise((r) => setTimeout(r, 500));
            if (name === "tree") trees[String(data)] = accessibleTree();
            return null;
          },
        },
      );
      const documentName = (tree: AccessibleNode[]) => tree.find((n) => n.role === "document web")?.name;
      const unnamed = (tree: AccessibleNode[]) => tree.filter((n) => ["push button", "link", "entry", "check box"].includes(n.role) && !n.name.trim());
      const names = (tree: AccessibleNode[], role: string) => tree.filter((n) => n.role === role).map((n) => n.name);

      const dashboard = trees.dashboard!;
      expect(documentName(dashboard)).toBe("Dashboard — Pendro");
      expect(names(dashboard, "push button")).toEqual(expect.arrayContaining(["Ask Pendro", "Record", "Take the tour"]));
      // The bell opens a popover: WebKit gives it the role of a button with a popup.
      expect(names(dashboard, "combo box")).toContain("Notifications");
      expect(unnamed(dashboard)).toEqual([]);

      const review = trees.review!;
      expect(documentName(review)).toBe("Pricing review — Pendro");
      expect(review.filter((n) => n.focused && n.role === "heading").map((n) => n.name)).toEqual(["Pricing review"]);
      expect(names(review, "push button")).toEqual(expect.arrayContaining(["Back", "View transcript", "Share", "Rename meeting"]));
      expect(unnamed(review)).toEqual([]);
    } finally {
      await running.close();
    }
  }, 90_000);
});

describe("native commands through the real shell", () => {
  test("answers, rejections and a panic in a guarded task", async () => {
    const run = await runInShell<Record<string, unknown>>(
      `const ipc = window.__PENDRO_IPC__;
       const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
       const panics = [];
       ipc.listen("native_panic", (e) => panics.push(e.payload));
       const out = {
         label: window.__PENDRO_WINDOW__.label,
         ping: await settle(ipc.invoke("ping", { message: "x" })),
         missing: await settle(ipc.invoke("ping", {})),
         mistyped: await settle(ipc.invoke("ping", { message: 7 })),
         unknown: await settle(ipc.invoke("Ping", { message: "x" })),
         version: await settle(ipc.invoke("app_version")),
         bytes: await settle(ipc.invoke("ping", new Uint8Array([1, 2]))),
         controlServer: await settle(ipc.invoke("get_control_server_info")),
         pingNative: await settle(ipc.invoke("ping_native")),
       };
       for (let i = 0; i < 50 && panics.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
       out.panics = panics;
       return out;`,
      { env: { PENDRO_FAULT: "ping_native" } },
    );
    const r = run.result;
    expect(r.label).toBe("main");
    expect(r.ping).toEqual({ ok: "pong: x" });
    expect(r.missing).toEqual({ err: "command ping missing required key message" });
    expect(r.mistyped).toEqual({
      err: "invalid args `message` for command `ping`: invalid type: integer `7`, expected a string",
    });
    expect(r.unknown).toEqual({ err: "Command Ping not found" });
    expect(r.version).toEqual({ ok: "0.3.36" });
    expect(r.bytes).toEqual({
      err: "command ping expected a value for key message but the IPC call used a bytes payload",
    });
    expect(r.controlServer).toEqual({ ok: { port: expect.any(Number), token: expect.stringMatching(/^[0-9a-f]{64}$/) } });
    expect(r.pingNative).toEqual({ err: "injected fault in ping_native" });
    expect(r.panics).toEqual([{ message: "injected fault in ping_native", location: expect.stringMatching(/^src\/root\/dispatcher\.cpp:\d+:\d+$/) }]);
    expect(run.stderr).toContain("injected fault in ping_native");
    expect(logFile(run.home)).toMatch(/\[pendro_lib\]\[ERROR\] native panic at src\/root\/dispatcher\.cpp:\d+:\d+: injected fault/);
  });
});

describe("the page stays inside its origin and policy", () => {
  test("policy header, refused fetch, reachable loopback, links that do not navigate", async () => {
    const server = createServer((_req, res) => {
      res.writeHead(200, { "access-control-allow-origin": "*" });
      res.end("local");
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    const port = (server.address() as AddressInfo).port;
    try {
      let opened = "";
      const run = await runInShell<Record<string, unknown>>(
        `const violations = [];
         document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
         // The router's own move to the sign-in page (its page loads as a chunk) comes first.
         for (let i = 0; i < 200 && location.pathname !== "/sign-in"; i++) await new Promise((r) => setTimeout(r, 50));
         const before = location.href;
         const policy = (await fetch("/index.html")).headers.get("content-security-policy");
         const script = (await fetch("/")).headers.get("content-type");
         // The companion windows' routes get their own small entry, under the same policy.
         const companionPage = await fetch("/copilot-popout?meeting_id=m");
         const companion = { policy: companionPage.headers.get("content-security-policy"), html: await companionPage.text() };
         const mainHtml = await (await fetch("/meetings")).text();
         let outside = "fetched";
         try { await fetch("http://127.0.0.2:${port}/"); } catch (e) { outside = "refused"; }
         const local = await (await fetch("http://127.0.0.1:${port}/")).text();
         const link = document.createElement("a");
         link.href = "https://example.com/";
         document.body.appendChild(link);
         link.click();
         const blank = document.createElement("a");
         blank.href = "https://example.com/blank";
         blank.target = "_blank";
         document.body.appendChild(blank);
         blank.click();
         const opened = window.open("https://example.com/popup");
         await new Promise((r) => setTimeout(r, 800));
         return { policy, script, companion, mainHtml, outside, local, violations, opened: opened !== null, stayed: location.href === before, href: location.href };`,
        {
          // The system's handler for web links, in the test's own home: it notes what it was given.
          prepareHome: (home) => {
            opened = join(home, "opened.txt");
            mkdirSync(join(home, "data", "applications"), { recursive: true });
            mkdirSync(join(home, ".config"), { recursive: true });
            writeFileSync(
              join(home, "data", "applications", "pendro-test-opener.desktop"),
              `[Desktop Entry]\nType=Application\nName=Opener\nExec=sh -c 'echo "$1" >> ${opened}' sh %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n`,
            );
            writeFileSync(
              join(home, ".config", "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/http=pendro-test-opener.desktop\nx-scheme-handler/https=pendro-test-opener.desktop\n",
            );
          },
        },
      );
      const r = run.result;
      expect(r.policy).toMatch(/^default-src 'self'; script-src 'self'( 'unsafe-inline' 'unsafe-eval')? 'sha256-[A-Za-z0-9+/]{43}='; /);
      expect(r.policy).toContain("object-src 'none'");
      expect(r.script).toBe("text/html");
      const companion = r.companion as { policy: string; html: string };
      expect(companion.policy).toMatch(/^default-src 'self'; script-src 'self'( 'unsafe-inline' 'unsafe-eval')? 'sha256-[A-Za-z0-9+/]{43}='; /);
      expect(companion.html).toMatch(/src="\/assets\/companion-[\w-]+\.js"/);
      expect(r.mainHtml).toMatch(/src="\/assets\/main-[\w-]+\.js"/);
      expect(r.mainHtml).not.toContain("/assets/companion-");
      expect(r.outside).toBe("refused");
      expect(r.violations).toContain("connect-src");
      expect(r.local).toBe("local");
      expect(r.stayed).toBe(true);
      // The router shows a signed-out user the sign-in page.
      expect(r.href).toBe("pendro-app://localhost/sign-in");
      expect(r.opened).toBe(false);
      // The link leaves the web view for the system's handler, once; the
      // new-window attempts without a user's click open nothing at all.
      await waitFor(() => existsSync(opened) && readFileSync(opened, "utf8").length > 0, "the handler to run");
      await new Promise((r) => setTimeout(r, 300));
      expect(readFileSync(opened, "utf8").split("\n").filter(Boolean)).toEqual(["https://example.com/"]);
    } finally {
      server.close();
    }
  });
});

describe("downloads", () => {
  test("two downloads of one file name both land in the download folder, the second under a free name", async () => {
    // Names of the files written whole so far (a reserved name starts empty).
    const listed = (home: string) => {
      const dir = join(home, "Downloads");
      return existsSync(dir)
        ? readdirSync(dir)
            .filter((name) => statSync(join(dir, name)).size > 0)
            .sort()
        : [];
    };
    const run = await runInShell<string[]>(
      `const save = (text) => {
         const url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
         const link = document.createElement("a");
         link.href = url;
         link.download = "pendro-export-2026-03-02.json";
         document.body.appendChild(link);
         link.click();
         link.remove();
         setTimeout(() => URL.revokeObjectURL(url), 5000);
       };
       save('{"n":1}');
       await new Promise((r) => setTimeout(r, 700));
       save('{"n":2}');
       for (let i = 0; i < 100; i++) {
         const files = await step("files");
         if (files.length >= 2) return files;
         await new Promise((r) => setTimeout(r, 100));
       }
       return await step("files");`,
      { steps: (name, _data, { home }) => (name === "files" ? listed(home) : null) },
    );
    expect(run.result).toEqual(["pendro-export-2026-03-02 (1).json", "pendro-export-2026-03-02.json"]);
    expect(readFileSync(join(run.home, "Downloads", "pendro-export-2026-03-02.json"), "utf8")).toBe('{"n":1}');
    expect(readFileSync(join(run.home, "Downloads", "pendro-export-2026-03-02 (1).json"), "utf8")).toBe('{"n":2}');
  });
});

describe("the filled-document viewer", () => {
  test("a page of a PDF from the backend's signed link renders in the web view", async () => {
    const running = await startFakeBackend({ port: buildPort("PENDRO_BACKEND_URL", "http") });
    try {
      const { backend } = running;
      const PASSWORD = "long enough";
      const vera = backend.addUser("vera@example.com", PASSWORD);
      seedReadyUser(backend, vera, { full_name: "Vera View" });
      const doc = backend.insertRows("documents", [{ owner_id: vera.id, name: "Services NDA", usage: "fill", state: "analyzed", fields: [] }])[0]!.id as string;
      const path = `${vera.id}/fills/shell.pdf`;
      backend.putObject("documents", path, generatePdf(2), "application/pdf", vera.id);
      backend.insertRows("document_fills", [
        {
          owner_id: vera.id,
          template_document_id: doc,
          state: "filled",
          counterparty_name: "Globex",
          fields: [{ label: "Client", value: "Globex" }],
          filled_storage_path: path,
        },
      ]);

      const run = await runInShell<{ width: number; text: string; pages: string; fallback: boolean }>(
        `const until = async (check, what, ms = 30000) => {
           const end = Date.now() + ms;
           while (!check()) {
             if (Date.now() > end) throw new Error("timed out waiting for " + what + ": " + document.body.innerText.slice(0, 400));
             await new Promise((r) => setTimeout(r, 100));
           }
         };
         localStorage.setItem("pendro.tour.main.seen.${vera.id}", "2026-01-01T00:00:00.000Z");
         await until(() => document.querySelector("input[type=email]") && document.querySelector("input[type=password]"), "the sign-in form");
         const type = (input, value) => {
           Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
           input.dispatchEvent(new Event("input", { bubbles: true }));
         };
         type(document.querySelector("input[type=email]"), "${vera.email}");
         type(document.querySelector("input[type=password]"), "${PASSWORD}");
         document.querySelector("#sign-in-email").form.requestSubmit();
         await until(() => location.pathname === "/" && document.querySelector("[data-testid=page-title]"), "the frame");
         history.pushState(null, "", "/documents/${doc}");
         dispatchEvent(new PopStateEvent("popstate"));
         const view = () => [...document.querySelectorAll("[data-testid=fill-row] button")].find((b) => b.textContent.trim() === "View");
         await until(() => view() && !view().disabled, "the fill's row");
         view().click();
         const text = () => document.querySelector("[data-testid=fill-viewer] .react-pdf__Page__textContent")?.textContent ?? "";
         const fallback = () => document.querySelector("[data-testid=fill-field-list]") !== null;
         await until(() => text().includes("Page 1") || fallback(), "the rendered page");
         const canvas = document.querySelector("[data-testid=fill-viewer] .react-pdf__Page canvas");
         return {
           width: canvas ? Math.round(canvas.getBoundingClientRect().width) : 0,
           text: text(),
           pages: document.querySelector("[data-testid=fill-page]")?.textContent ?? "",
           fallback: fallback(),
         };`,
        { timeoutMs: 90_000 },
      );
      expect(run.result.fallback).toBe(false);
      expect(run.result.text).toContain("Page 1");
      expect(run.result.width).toBe(720);
      expect(run.result.pages).toBe("Page 1 of 2");
    } finally {
      await running.close();
    }
  }, 120_000);
});
