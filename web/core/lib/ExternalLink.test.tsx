import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { ExternalLink, httpUrl } from "./ExternalLink";

afterEach(cleanup);

describe("httpUrl", () => {
  test.each([
    ["https://example.com/a?b=1", "https://example.com/a?b=1"],
    ["HTTP://Example.com", "http://example.com/"],
    ["  https://example.com/x  ", "https://example.com/x"],
    ["javascript:alert(1)", null],
    ["JavaScript:alert(1)", null],
    [" javascript://%0aalert(1)", null],
    ["data:text/html,<b>x</b>", null],
    ["file:///etc/passwd", null],
    ["mailto:a@example.com", null],
    ["//example.com/x", null],
    ["/relative/path", null],
    ["https://", null],
    ["", null],
    [null, null],
    [42, null],
  ])("%j → %j", (value, expected) => expect(httpUrl(value)).toBe(expected));
});

describe("ExternalLink", () => {
  test("an http(s) address is a link that opens apart, without an opener or referrer", () => {
    render(<ExternalLink href="https://example.com/doc">Doc</ExternalLink>);
    const link = screen.getByRole("link", { name: "Doc" });
    expect(link.getAttribute("href")).toBe("https://example.com/doc");
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toBe("noopener noreferrer");
  });

  test("any other address is plain text", () => {
    render(<ExternalLink href="javascript:alert(1)">Click me</ExternalLink>);
    expect(screen.queryByRole("link")).toBeNull();
    expect(screen.getByText("Click me").tagName).toBe("SPAN");
  });
});
