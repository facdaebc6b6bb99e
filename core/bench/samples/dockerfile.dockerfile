# syntax=docker/dockerfile:1
FROM debian:12-slim AS build

ARG VERSION=1.0
ENV LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive

RUN apt-get update \
    && apt-get install -y --no-install-recommends pandoc make ca-certificates \
    && rm -rf /var/lib/apt/lists/*

WORKDIR /src
COPY notes/ ./notes/
COPY templates/ ./templates/
COPY Makefile ./
RUN make all VERSION=${VERSION}

FROM nginx:1.25-alpine
LABEL org.opencontainers.image.title="notes" \
      org.opencontainers.image.version="${VERSION}"
COPY --from=build /src/site /usr/share/nginx/html
EXPOSE 80
HEALTHCHECK --interval=30s CMD wget -qO- http://localhost/ || exit 1
USER nginx
CMD ["nginx", "-g", "daemon off;"]
