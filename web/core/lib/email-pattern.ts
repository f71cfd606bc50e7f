/** Something, one "@", something, a dot, something; none of them white space or "@". Nothing more is checked. */
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
