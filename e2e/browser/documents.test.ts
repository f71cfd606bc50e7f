// Documents over the production bundle: three files dropped on the upload
// card upload the first, which is stored, analysed and opened; with the
// switch on, the upload becomes business context. The filled-document viewer
// under the shell's policy: its chunk, pages, the field list and downloads.
import { describe, expect, onTestFinished, test } from "vitest";
import type { Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { generatePdf } from "../../tools/fake-backend/functions/documents";
import { go, signIn, startBrowserBed, waitForFrame } from "../support/browser";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const ada = backend.addUser("ada@example.com", PASSWORD);
seedReadyUser(backend, ada, { full_name: "Ada Lovelace", email: ada.email });

async function openDocuments(): Promise<Page> {
  const context = await bed.newContext();
  await markMainTourSeen(context, [ada.id]);
  const page = await bed.openBrowserPage(context, "/sign-in");
  await signIn(page, ada.email, PASSWORD);
  await waitForFrame(page);
  await go(page, "/documents");
  await page.getByText("Upload a document to fill").waitFor();
  return page;
}

/** Drops files of these names (PDF bytes, no type given) on the upload card. */
async function drop(page: Page, names: string[]): Promise<void> {
  await page.getByTestId("upload-card").evaluate((card, files) => {
    const transfer = new DataTransfer();
    for (const name of files) transfer.items.add(new File(["%PDF-1.4\n%%EOF\n"], name));
    card.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
  }, names);
}

describe("documents", () => {
  test("three dropped files: the first is stored in the user's folder as a PDF, analysed and opened", async () => {
    const page = await openDocuments();
    await drop(page, ["Master Services.PDF", "Second.pdf", "Third.pdf"]);
    await page.waitForURL(/\/documents\/[0-9a-f-]{36}$/);
    const rows = backend.rows("documents");
    expect(rows.map((d) => d.name)).toEqual(["Master Services"]);
    const id = rows[0]!.id as string;
    expect(new URL(page.url()).pathname).toBe(`/documents/${id}`);
    expect(rows[0]!.storage_path).toBe(`${ada.id}/${id}.pdf`);
    expect(backend.getObject("documents", `${ada.id}/${id}.pdf`)?.contentType).toBe("application/pdf");
    expect(backend.requestsTo("/functions/v1/analyze-document").map((r) => JSON.parse(r.body) as unknown)).toEqual([{ document_id: id }]);
    await page.getByText("Document analyzed").waitFor();
    await page.getByText("Master Services · 3 fields detected").waitFor();
    await page.getByRole("heading", { name: "Master Services" }).waitFor();
    await page.getByText("· 1 thing to clarify before sending").waitFor();
  });

  test("with the switch on, the upload is business context", async () => {
    const page = await openDocuments();
    await page.getByRole("switch").click();
    await drop(page, ["Company.pdf"]);
    await page.getByText("Company · added to your business context").waitFor();
    expect(backend.rows("documents").find((d) => d.name === "Company")?.usage).toBe("context");
  });
});

describe("the filled-document viewer", () => {
  // The shell's policy for its pages (platform/csp.cpp), with the fake backend at 127.0.0.1.
  const SHELL_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; font-src 'self' data:; connect-src 'self' http://127.0.0.1:* ws://127.0.0.1:*; object-src 'none'; base-uri 'self'";
  const template = () =>
    backend.insertRows("documents", [
      { owner_id: ada.id, name: "Services NDA", usage: "fill", state: "analyzed", fields: [{ label: "Name", value: null }] },
    ])[0]!.id as string;
  const FOUR = [
    { label: "Client", value: "Globex" },
    { label: "Fee", value: "" },
    { label: "Start", value: "2026-01-05" },
    { label: "Signer", value: null },
  ];
  const fill = (doc: string, row: Record<string, unknown>) =>
    backend.insertRows("document_fills", [
      { owner_id: ada.id, template_document_id: doc, state: "filled", counterparty_name: "Globex", fields: FOUR, ...row },
    ])[0]!;
  const stored = (pages: number | null) => {
    const path = `${ada.id}/fills/${crypto.randomUUID()}.pdf`;
    backend.putObject("documents", path, pages === null ? new TextEncoder().encode("not a PDF at all") : generatePdf(pages), "application/pdf", ada.id);
    return path;
  };

  async function openDocument(doc: string): Promise<{ page: Page; viewerChunks: () => number }> {
    const context = await bed.newContext();
    await markMainTourSeen(context, [ada.id]);
    // The policy as a meta element from the head's first moment: a rewritten answer would lose the page's
    // loopback address, and Chromium would refuse its calls to the backend.
    await context.addInitScript((policy) => {
      new MutationObserver((_, observer) => {
        if (!document.head) return;
        observer.disconnect();
        const meta = document.createElement("meta");
        meta.httpEquiv = "Content-Security-Policy";
        meta.content = policy;
        document.head.prepend(meta);
      }).observe(document, { childList: true, subtree: true });
    }, SHELL_POLICY);
    const page = await bed.openBrowserPage(context, "/sign-in");
    let chunks = 0;
    const refused: string[] = [];
    page.on("console", (m) => {
      if (/Content Security Policy/.test(m.text())) refused.push(m.text());
    });
    page.on("request", (r) => {
      if (/\/assets\/FillViewerModal-[\w-]+\.js$/.test(r.url())) chunks++;
    });
    await signIn(page, ada.email, PASSWORD);
    await waitForFrame(page);
    await go(page, `/documents/${doc}`);
    await page.getByRole("heading", { name: "Filled instances" }).waitFor();
    // The policy holds: an inline script doesn't run.
    const inline = await page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.head.append(script);
      return (window as unknown as { __inlineRan?: boolean }).__inlineRan === true;
    });
    expect(inline).toBe(false);
    refused.length = 0;
    onTestFinished(() => expect(refused).toEqual([]));
    return { page, viewerChunks: () => chunks };
  }
  const viewer = (page: Page) => page.getByTestId("fill-viewer");

  test("a three-page PDF: the chunk at the first View, Rendering…, page 1 at 720 px with its text layer, pages to 3", async () => {
    const doc = template();
    fill(doc, { filled_storage_path: stored(3) });
    let release!: () => void;
    backend.injectFault({ path: "/storage/v1/object/sign/", method: "GET", until: new Promise<void>((r) => (release = r)), times: 1 });
    const { page, viewerChunks } = await openDocument(doc);
    await page.getByTestId("fill-row").waitFor();
    expect(viewerChunks()).toBe(0);
    await page.getByRole("button", { name: "View", exact: true }).click();
    await viewer(page).getByText("Rendering…").waitFor();
    expect(viewerChunks()).toBe(1);
    release();
    const canvas = viewer(page).locator(".react-pdf__Page canvas");
    await canvas.waitFor();
    expect(await canvas.evaluate((c) => Math.round(c.getBoundingClientRect().width))).toBe(720);
    await viewer(page).locator(".react-pdf__Page__textContent").getByText("Page 1").waitFor();
    await viewer(page).getByText("Page 1 of 3").waitFor();
    expect(await viewer(page).textContent()).toContain("Services NDA — Globex");
    expect(await viewer(page).getByText("Filled form · 2/4 fields").count()).toBe(1);
    const next = viewer(page).getByRole("button", { name: "Next page" });
    expect(await viewer(page).getByRole("button", { name: "Previous page" }).isDisabled()).toBe(true);
    await next.click();
    await next.click();
    await viewer(page).getByText("Page 3 of 3").waitFor();
    expect(await next.isDisabled()).toBe(true);
    await viewer(page).locator(".react-pdf__Page__textContent").getByText("Page 3").waitFor();
  });

  test("one page shows no navigation; a Word fill asks for no link; a filling one has nothing to download", async () => {
    const doc = template();
    fill(doc, { counterparty_name: "One page", filled_storage_path: stored(1), created_at: "2030-01-03T00:00:00.000Z" });
    fill(doc, { counterparty_name: "Word", filled_storage_path: `${ada.id}/fills/w.docx`, created_at: "2030-01-02T00:00:00.000Z" });
    fill(doc, { counterparty_name: "Still filling", state: "filling", filled_storage_path: stored(1), created_at: "2030-01-01T00:00:00.000Z" });
    const { page } = await openDocument(doc);
    const row = (name: string) => page.getByTestId("fill-row").filter({ hasText: name });
    await row("One page").getByRole("button", { name: "View", exact: true }).click();
    await viewer(page).locator(".react-pdf__Page canvas").waitFor();
    expect(
      await viewer(page)
        .getByText(/^Page \d+ of \d+$/)
        .count(),
    ).toBe(0);
    await page.keyboard.press("Escape");
    await viewer(page).waitFor({ state: "detached" });

    const signs = () => backend.requestsTo(`/storage/v1/object/sign/documents/${ada.id}/fills/w.docx`).length;
    await row("Word").getByRole("button", { name: "View", exact: true }).click();
    await viewer(page).getByText("Word (.docx) forms can't preview inline — download to open it. Here's what was filled:").waitFor();
    expect(signs()).toBe(0);
    await page.keyboard.press("Escape");
    await viewer(page).waitFor({ state: "detached" });

    // A filling fill can't be opened from its row; the viewer itself also shows the field list for it.
    expect(await row("Still filling").getByRole("button", { name: "View", exact: true }).isDisabled()).toBe(true);
  });

  test.each([
    ["a corrupt file", (doc: string) => fill(doc, { filled_storage_path: stored(null) })],
    [
      "a failed signing",
      (doc: string) => {
        backend.injectFault({ path: "/storage/v1/object/sign/", method: "POST", status: 400, body: { message: "signing refused" }, times: 1 });
        return fill(doc, { filled_storage_path: stored(1) });
      },
    ],
  ])("%s: the field list with the render notice, and Download still works", async (_, arrange) => {
    const doc = template();
    const shown = arrange(doc);
    const { page } = await openDocument(doc);
    await page.getByTestId("fill-row").waitFor();
    await page.getByRole("button", { name: "View", exact: true }).click();
    await viewer(page).getByText("Couldn't render the PDF here — download to open it. Here's what was filled:").waitFor();
    expect(await viewer(page).getByText("Filled form · 2/4 fields").count()).toBe(1);
    expect(await viewer(page).getByTestId("fill-field-list").locator("li").allTextContents()).toEqual(["ClientGlobex", "Fee—", "Start2026-01-05", "Signer—"]);
    // Outside the shell the file goes to the browser through a link to its signed address.
    const fetched = () =>
      backend.requests.some((r) => r.method === "GET" && r.path === `/storage/v1/object/sign/documents/${String(shown.filled_storage_path)}`);
    await viewer(page).getByRole("button", { name: "Download" }).click();
    await expect.poll(fetched).toBe(true);
    expect(await page.getByText("Couldn't download").count()).toBe(0);
  });
});
