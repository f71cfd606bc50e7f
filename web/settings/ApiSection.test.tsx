// The API preview: counts, revoking, generating a key that lives only in its
// one-time dialog, and a copy that can fail.
import { afterEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { formatDayLabel } from "../core/lib/format";
import { useToastStore } from "../core/toast/store";
import { ApiSection, generateApiKey, maskApiKey } from "./ApiSection";

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title]);
const counts = () => screen.getByTestId("api-key-counts").textContent;
const rowOf = (label: string) => screen.getByText(label).closest("li") as HTMLElement;
const generateButton = () => screen.getByRole("button", { name: "Generate" }) as HTMLButtonElement;

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  useToastStore.setState({ toasts: [] });
});

describe("keys", () => {
  test("a key is the prefix and 14 of 0-9A-Z; its preview is 17, … and the last 4", () => {
    for (let i = 0; i < 50; i++) {
      const key = generateApiKey();
      expect(key).toMatch(/^pendro_sk_live_[0-9A-Z]{14}$/);
      expect(maskApiKey(key)).toBe(`${key.slice(0, 17)}…${key.slice(-4)}`);
    }
  });

  test("the preview notice is first; revoking makes 2/1 into 1/2 and dims the row", () => {
    render(<ApiSection />);
    expect(screen.getByTestId("api-preview-notice").textContent).toContain("Preview — API access isn't live yet.");
    expect(screen.queryByText(/We store only a hash/)).toBeNull();
    expect(counts()).toBe("2 active · 1 revoked");
    fireEvent.click(within(rowOf("Personal dashboard")).getByRole("button", { name: "Revoke" }));
    expect(counts()).toBe("1 active · 2 revoked");
    expect(within(rowOf("Personal dashboard")).getByText("Revoked")).toBeTruthy();
    expect(within(rowOf("Personal dashboard")).queryByRole("button", { name: "Revoke" })).toBeNull();
    // Last use read by the app's "… ago" formatter: minutes as minutes, two days ago as its day.
    expect(within(rowOf("Notion pipe (read-only)")).getByText(`Used ${formatDayLabel(new Date(Date.now() - 2 * 86_400_000))}`)).toBeTruthy();
    expect(within(rowOf("Personal dashboard")).getByText("Used 8m ago")).toBeTruthy();
  });

  test("the usage bar is named", () => {
    render(<ApiSection />);
    expect(screen.getByRole("progressbar", { name: "Requests today" }).getAttribute("aria-valuenow")).toBe("32");
  });

  test('"Generate" needs a label, a scope and the tick; the key shows once and then leaves the page', async () => {
    const written: string[] = [];
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: (text: string) => (written.push(text), Promise.resolve()) } });
    render(<ApiSection />);
    fireEvent.click(screen.getByRole("button", { name: "Generate key" }));
    fireEvent.change(screen.getByLabelText("Label"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "meetings:read" }));
    fireEvent.click(screen.getByRole("checkbox"));
    expect(generateButton().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Label"), { target: { value: "Sync" } });
    expect(generateButton().disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "meetings:read" }));
    expect(generateButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "transcripts:read" }));
    expect(screen.getByText(/is the most sensitive scope/)).toBeTruthy();
    fireEvent.click(generateButton());

    const key = (await screen.findByTestId("new-api-key")).textContent!;
    expect(key).toHaveLength(29);
    expect(counts()).toBe("3 active · 1 revoked");
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Copied"]));
    expect(written).toEqual([key]);
    fireEvent.click(screen.getByRole("button", { name: "I've saved it" }));
    await waitFor(() => expect(screen.queryByTestId("new-api-key")).toBeNull());
    expect(document.body.innerHTML).not.toContain(key);
    expect(JSON.stringify({ ...localStorage })).not.toContain(key.slice(15));
    expect(within(rowOf("Sync")).getByText("Never used")).toBeTruthy();
    expect(within(rowOf("Sync")).getByTestId("api-key-preview").textContent).toBe(maskApiKey(key));
  });

  test('a refused clipboard shows "Couldn\'t copy", not "Copied"', async () => {
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: () => Promise.reject(new Error("denied")) } });
    render(<ApiSection />);
    fireEvent.click(screen.getByRole("button", { name: "Generate key" }));
    fireEvent.change(screen.getByLabelText("Label"), { target: { value: "CI" } });
    fireEvent.click(screen.getByRole("button", { name: "tasks:read" }));
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(generateButton());
    fireEvent.click(await screen.findByRole("button", { name: "Copy" }));
    await waitFor(() => expect(toasts()).toEqual([["error", "Couldn't copy"]]));
  });

  test("disabling a webhook turns its button to Enable and keeps its delivery badge", () => {
    render(<ApiSection />);
    const row = screen.getAllByTestId("webhook-row")[0]!;
    fireEvent.click(within(row).getByRole("button", { name: "Disable" }));
    expect(within(row).getByRole("button", { name: "Enable" })).toBeTruthy();
    expect(within(row).getByText("Delivering")).toBeTruthy();
  });
});
