// Documents over the production bundle: three files dropped on the upload
// card upload the first, which is stored, analysed and opened; with the
// switch on, the upload becomes business context.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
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
