// The backend rejects with the plain display text of its error.

import { describeValue } from './format';

export interface ApiError {
  kind: 'other';
  message: string;
}

export function parseApiError(error: unknown): ApiError {
  return { kind: 'other', message: describeValue(error) };
}

export function apiErrorToMessage(error: unknown): string {
  return parseApiError(error).message;
}
