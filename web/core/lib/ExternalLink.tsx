import type { AnchorHTMLAttributes, ReactNode } from "react";

/**
 * The address when it is an absolute http(s) URL, else null. Links in backend,
 * AI and other users' text pass through here: any other scheme (javascript:,
 * data:, file:, a custom handler) would run or open something on this machine.
 */
export function httpUrl(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const text = value.trim();
  if (!/^https?:\/\//i.test(text)) return null;
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

type ExternalLinkProps = Omit<AnchorHTMLAttributes<HTMLAnchorElement>, "href" | "target" | "rel"> & {
  href: unknown;
  children: ReactNode;
};

/**
 * An outside link, opened in a new browsing context (the shell hands those to
 * the system browser). Anything but http(s) is drawn as its plain text.
 */
export function ExternalLink({ href, children, className, ...rest }: ExternalLinkProps) {
  const url = httpUrl(href);
  if (!url) return <span className={className}>{children}</span>;
  return (
    <a {...rest} className={className} href={url} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}
